#pragma once
// The socket between the root program and the desktop process that draws its
// windows in the console user's account. Root listens on "<machine
// folder>/run/LockvaneDesktop" (anyone may connect; the run folder lets other
// users pass) and keeps only a peer whose uid is the desktop's account
// (SO_PEERCRED); the desktop connects only to a listener that is root. One
// SOCK_SEQPACKET message per call, at most kMaxMessage bytes. Root never
// waits on the desktop: what its socket cannot take yet waits in root's
// backlog for the link's thread to pass on, so a desktop that falls behind
// for a moment (a busy machine) loses nothing; one for which root holds more
// than kMaxBacklog bytes is dropped as hung. What root holds counts every
// message at its buffer and bookkeeping, waiting on either side of the
// socket: root's backlog, what the socket has not handed to the desktop yet,
// and what the desktop sent that waits for root's UI thread (Hold).
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lockvane::desktop {

constexpr const char* kDesktopSocketName = "LockvaneDesktop";
// What root holds for a desktop that is behind: many windows' worth.
constexpr std::size_t kMaxBacklog = 16 * 1024 * 1024;
// What a message held in root costs beyond its bytes (its buffer's header,
// the slot or call that keeps it), so that a flood of small ones counts too.
constexpr std::size_t kHeldMessageOverhead = 256;
// The advanced tool's windows have a desktop process of their own: its
// templates' numbers are not the main program's.
constexpr const char* kToolDesktopSocketName = "LVAdvancedToolDesktop";
// The tool's emergency unlock (-TempUnlock) runs beside a running tool: its
// windows have a desktop of their own too.
constexpr const char* kToolUnlockDesktopSocketName = "LVAdvancedToolUnlockDesktop";

// "<machine folder>/run/LockvaneDesktop".
std::string DesktopSocketPath();
// "<machine folder>/run/LVAdvancedToolDesktop".
std::string ToolDesktopSocketPath();
// "<machine folder>/run/LVAdvancedToolUnlockDesktop".
std::string ToolUnlockDesktopSocketPath();

// Desktop side: connects and checks that the listener is root; -1 with errno
// (EPERM for a listener that is not root).
int ConnectToRoot(const std::string& path);

// One whole message; false when the peer is gone, or (nonBlocking) when it
// would have to wait.
bool SendMessage(int fd, const std::vector<std::uint8_t>& message, bool nonBlocking);
// One whole message; nothing on end, error or a message over kMaxMessage.
std::optional<std::vector<std::uint8_t>> ReceiveMessage(int fd);

// Root side: listens and keeps at most one desktop.
class DesktopLink {
 public:
  struct Handlers {
    // On the link's thread. `message` may keep or wipe the bytes.
    std::function<void()> connected;
    std::function<void(std::vector<std::uint8_t>& message)> message;
    std::function<void()> disconnected;
  };

  // `allowedUid` is asked at every connection: the account the desktop must
  // run in (the console user, or the desktop's own account).
  DesktopLink(std::string path, std::function<uid_t()> allowedUid, Handlers handlers);
  ~DesktopLink();
  DesktopLink(const DesktopLink&) = delete;
  DesktopLink& operator=(const DesktopLink&) = delete;

  // Listens and starts the link's thread; false (errno) when it cannot listen.
  bool Start();
  void Stop();

  // Any thread. False when no desktop is connected or root would hold more
  // than kMaxBacklog for it (it is then dropped).
  bool Send(const std::vector<std::uint8_t>& message);
  // Any thread: `bytes` of the desktop's that root keeps for later, counted
  // until Release. False (nothing counted) when that would be more than
  // `limit` held so, or more than kMaxBacklog in all.
  bool Hold(std::size_t bytes, std::size_t limit);
  void Release(std::size_t bytes);
  // What root holds for the desktop now, as Send and Hold count it.
  std::size_t HeldBytes() const;
  bool Connected() const;
  // Drops the connected desktop (a peer that sent nonsense).
  void Drop();
  // Connections refused for their account (tests).
  int Refused() const { return m_refused.load(); }

 private:
  void run();
  void dropLocked();
  // Passes on what waits while the socket takes it; false when the peer is
  // gone.
  bool flushLocked();
  void clearBacklogLocked();
  std::size_t heldLocked() const;

  std::string m_path;
  std::function<uid_t()> m_allowedUid;
  Handlers m_handlers;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  mutable std::mutex m_lock;
  int m_peer = -1;
  bool m_dropPending = false;
  // Messages for the peer, oldest first, that its socket could not take yet.
  std::deque<std::vector<std::uint8_t>> m_backlog;
  // The backlog's cost: each message's buffer and kHeldMessageOverhead.
  std::size_t m_backlogBytes = 0;
  // What Hold counts.
  std::size_t m_heldIn = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_refused{0};
  std::thread m_thread;
};

}  // namespace lockvane::desktop
