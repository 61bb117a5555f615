#pragma once
// The running tool's window as other processes reach it: the single
// instance listens on a root-only socket named after its window class in the
// machine's run folder, and a second start asks it there to come to the
// front instead of opening a window of its own. The same door carries
// WM_ADVTOOL_REBOOT, which any (root) process may post to the window.
//
// A message is a PipeMessageHeader {message, 0}; anything else is dropped.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <cstdint>

#include "platform/win32/types.h"

using UINT = std::uint32_t;

namespace lockvane::advtool {

// Private messages of the main window.
constexpr UINT WM_ADVTOOL_BRING_TO_FRONT = 0x0400 + 127;  // a second start
constexpr UINT WM_ADVTOOL_REBOOT = 0x0400 + 128;

// "<machine>/run/LV3_ADVANCED_TOOL".
std::string ToolWindowPath();

// Posts `message` to the tool listening at `path`; false when none listens
// there or the listener is not root.
bool PostToToolWindow(const std::string& path, UINT message);

class ToolWindowListener {
 public:
  ToolWindowListener() = default;
  ~ToolWindowListener() { Stop(); }
  ToolWindowListener(const ToolWindowListener&) = delete;
  ToolWindowListener& operator=(const ToolWindowListener&) = delete;

  // Listens at `path` (root only) and hands each message from a root peer
  // to `deliver`, on the listener's own thread. false when the socket
  // cannot be made.
  bool Start(const std::string& path, std::function<void(UINT message)> deliver);
  // Ends the listener's thread and removes the socket.
  void Stop();

 private:
  std::string m_path;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace lockvane::advtool
