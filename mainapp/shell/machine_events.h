#pragma once
// The machine's events as the console window receives them: drive arrivals
// and removals (from the drive table's change notices, this process's and
// others') become WM_DEVICECHANGE with the unit mask; power resume and
// console-session changes (from the session stand-in) become
// WM_POWERBROADCAST and WM_WTSSESSION_CHANGE. The window layer calls Poll
// from its loop (a timer of a few hundred milliseconds).
#include <memory>

#include "platform/window/message_window.h"

namespace lockvane::drives {
class DriveWatcher;
}
namespace lockvane::sessions {
class SessionEventWatcher;
}

namespace lockvane::shell {

class MachineEvents {
 public:
  explicit MachineEvents(HWND window);
  ~MachineEvents();
  MachineEvents(const MachineEvents&) = delete;
  MachineEvents& operator=(const MachineEvents&) = delete;

  // Posts what happened since the last call; true when anything was posted.
  bool Poll();

 private:
  HWND m_window;
  DWORD m_arrived = 0;
  DWORD m_removed = 0;
  std::unique_ptr<drives::DriveWatcher> m_drives;
  std::unique_ptr<sessions::SessionEventWatcher> m_sessions;
};

// What the main program installs into the libraries at start: the texts of
// the workers' messages (3183, 3247 and the rest, in the current language),
// the opener of folders in the user's session (the user-mode pipe, code 14)
// and the Windows version the workers read.
void InstallShellHooks();

}  // namespace lockvane::shell
