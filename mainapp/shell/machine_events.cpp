/*
 * Turns drive and session changes into window messages for one window. Poll clears both letter
 * masks, lets the drive watcher poll, and then posts what the watcher's callback recorded,
 * removals before arrivals. After those it posts one message per session event, in the order the
 * session watcher returns them. InstallShellHooks hands the shell's texts and its user-session
 * opener to the worker libraries.
 */
#include "mainapp/shell/machine_events.h"

#include "core/localbox/box_workers.h"
#include "core/cloud/cloud_box_worker.h"
#include "core/state/console_command.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/shell/shell_text.h"
#include "mainapp/shell/user_mode_pipe.h"
#include "platform/drives/drive_watcher.h"
#include "platform/sessions/sessions.h"

namespace lockvane::shell {

MachineEvents::MachineEvents(HWND window)
    : m_window(window),
      m_drives(std::make_unique<drives::DriveWatcher>([this](char letter, drives::DriveEvent event) {
        // Lower case is folded by subtracting 32, and anything outside A to Z is dropped, so 'c'
        // and 'C' both set bit 2, value 4.
        const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
        if (upper < 'A' || upper > 'Z') return;
        const DWORD bit = 1u << (upper - 'A');
        if (event == drives::DriveEvent::kRemoved)
          m_removed |= bit;
        else
          m_arrived |= bit;
      })),
      m_sessions(std::make_unique<sessions::SessionEventWatcher>()) {}

MachineEvents::~MachineEvents() = default;

bool MachineEvents::Poll() {
  m_arrived = 0;
  m_removed = 0;
  m_drives->Poll();
  bool posted = false;
  // Each post's success is ORed in; a failed post does not stop the rest.
  if (m_removed != 0)
    posted |= PostMessageW(m_window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, static_cast<LPARAM>(m_removed)) != 0;
  if (m_arrived != 0)
    posted |= PostMessageW(m_window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, static_cast<LPARAM>(m_arrived)) != 0;
  for (sessions::SessionEvent event : m_sessions->Poll()) {
    switch (event) {
      case sessions::SessionEvent::kPowerResume:
        posted |= PostMessageW(m_window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0) != 0;
        break;
      case sessions::SessionEvent::kConsoleConnect:
        posted |= PostMessageW(m_window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0) != 0;
        break;
      case sessions::SessionEvent::kConsoleDisconnect:
        posted |= PostMessageW(m_window, WM_WTSSESSION_CHANGE, 2, 0) != 0;
        break;
      case sessions::SessionEvent::kSessionLogon:
        posted |= PostMessageW(m_window, WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, 0) != 0;
        break;
      case sessions::SessionEvent::kSessionLogoff:
        posted |= PostMessageW(m_window, WM_WTSSESSION_CHANGE, 6, 0) != 0;
        break;
    }
  }
  return posted;
}

void InstallShellHooks() {
  g_osMajorVersion = 6;
  // These are lambdas, so each text is looked up through ShellText when a worker asks for it
  // rather than once here.
  boxjobs::SetBoxMessageSource([](int base) { return ShellText(base); });
  cloud::setMappingDiskLabelSource([] { return ShellText(3247); });
  // Drive paths are turned into the host folders the user's session sees;
  // nothing is ever opened as root.
  boxjobs::SetUserSessionOpener(OpenInUserSession);
}

}  // namespace lockvane::shell
