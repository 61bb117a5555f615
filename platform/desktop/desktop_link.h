#pragma once
// The socket between the root program and the desktop process that draws its
// windows in the console user's account. Root listens on "<machine
// folder>/run/LockvaneDesktop" (anyone may connect; the run folder lets other
// users pass) and keeps only a peer whose uid is the desktop's account
// (SO_PEERCRED); the desktop connects only to a listener that is root. One
// SOCK_SEQPACKET message per call, at most kMaxMessage bytes. Root never
// waits on the desktop: a send that would block drops the desktop as dead.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lockvane::desktop {

constexpr const char* kDesktopSocketName = "LockvaneDesktop";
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

  // Any thread. False when no desktop is connected or it does not keep up
  // (it is then dropped).
  bool Send(const std::vector<std::uint8_t>& message);
  bool Connected() const;
  // Drops the connected desktop (a peer that sent nonsense).
  void Drop();
  // Connections refused for their account (tests).
  int Refused() const { return m_refused.load(); }

 private:
  void run();
  void dropLocked();

  std::string m_path;
  std::function<uid_t()> m_allowedUid;
  Handlers m_handlers;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  mutable std::mutex m_lock;
  int m_peer = -1;
  bool m_dropPending = false;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_refused{0};
  std::thread m_thread;
};

}  // namespace lockvane::desktop
