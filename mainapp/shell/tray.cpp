// The notification-area icon: adding it (again, when a notification area
// comes back), its menu, and its clicks.
#include "core/records/pc_settings.h"
#include "core/state/lock_state.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"

namespace lockvane::shell {

void MainShellImpl::AddTrayIcon() {
  if (m_trayAdded) {
    d.tray.Remove();
    m_trayAdded = false;
  }
  if (!services.consoleSessionActive || !services.consoleSessionActive()) return;
  m_trayIcon = TrayIconState{};
  m_trayIcon.icon = IDI_TRAY_LOCKED;
  m_trayIcon.tooltip = CutTooltip(ShellText(3001));
  m_trayIcon.balloonTitle = ShellText(3001);
  m_trayIcon.hidden = (g_settingsFlags & QM_SETTING_HIDE_NOTIFY_ICON) != 0;
  // Without a notification area the program goes on; the console window
  // stays reachable through console code 0.
  m_trayAdded = d.tray.Add(m_trayIcon);
  if (m_keySetupPending) RunKeySetup();
  if (!m_keySetupPending) m_lockState = DetectKey();
  RefreshStateUi();
}

void MainShellImpl::UpdateTrayMenu() {
  const int state = m_lockState;
  TrayMenu menu;
  auto item = [](int command, int base, bool enabled = true) {
    return TrayMenuItem{command, command == 0 ? std::u16string() : ShellText(base), enabled};
  };
  menu.items.push_back(item(ID_TRAY_CONSOLE, 3004));
  menu.items.push_back(item(ID_TRAY_OPTIONS, 3005, state != LOCK_STATE_PROVISIONAL));
  menu.items.push_back(item(0, 0));
  menu.items.push_back(item(ID_TRAY_ABOUT, 3008));
  menu.items.push_back(item(ID_TRAY_CHECK_UPDATE, 3145));
  menu.items.push_back(item(0, 0));
  const int ejectText = state == LOCK_STATE_UNLOCKED ? 3007 : state == LOCK_STATE_PROVISIONAL ? 3127 : 3255;
  menu.items.push_back(item(ID_TRAY_EJECT, ejectText));
  menu.unmountTitle = ShellText(3006);
  menu.unmount = m_trayMenu.unmount;
  if (menu.unmount.empty()) menu.unmount.push_back(TrayMenuItem{});
  m_trayMenu = menu;
  d.tray.SetMenu(m_trayMenu);
}

void MainShellImpl::OnTrayIconNotify(LPARAM mouse) {
  LoadSettings();
  const int state = m_lockState;
  if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) {
    if (mouse == WM_LBUTTONUP) {
      ShowMainWindow();
    } else if (mouse == WM_RBUTTONUP) {
      d.tray.PopupMenu();
    }
    return;
  }
  if (mouse != WM_LBUTTONUP && mouse != WM_RBUTTONUP) return;
  if (m_keySetupPending) RunKeySetup();
  if ((g_settingsFlags & QM_SETTING_OTP_UNLOCK_ENABLE) != 0)
    OpenPhoneUnlockDialog((g_settingsFlags & QM_SETTING_OTP_UNLOCK_PROTECT) != 0);
}

void MainShellImpl::OnTaskbarCreated() {
  // Re-adding the icon may look for the key and ask for its password: never
  // inside a prompt; it waits for the prompt to end.
  if (m_modalDepth > 0) {
    m_taskbarPending = true;
    return;
  }
  m_taskbarPending = false;
  AddTrayIcon();
}

}  // namespace lockvane::shell
