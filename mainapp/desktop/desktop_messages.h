#pragma once
// Reading one message at either end: the root side reads the desktop's
// events (a hostile desktop may send anything: a message that does not read
// exactly is refused whole), the desktop side applies root's calls to its
// windows.
#include <cstdint>
#include <functional>
#include <vector>

#include "mainapp/desktop/desktop_protocol.h"

namespace lockvane::mainapp {

// Root side. `secret` receives a password edit's text (session, control,
// the reader positioned at the text). False when the message is refused.
using SecretSink = std::function<bool(unsigned session, int id, desktop::Reader& reader)>;
bool ReadDesktopMessage(const std::vector<std::uint8_t>& message, DesktopEvents& events, const SecretSink& secret);

// Desktop side: where root's calls go. `dialog` answers nullptr for a
// session that has no window (the call is dropped).
struct DesktopWindows {
  DesktopRequests* requests = nullptr;
  std::function<DialogControls*(unsigned session)> dialog;
  std::function<DesktopWindow*(unsigned session)> window;
  shell::MainView* main = nullptr;
  shell::TrayPresenter* tray = nullptr;
};
bool ApplyRootMessage(const std::vector<std::uint8_t>& message, DesktopWindows& windows);

}  // namespace lockvane::mainapp
