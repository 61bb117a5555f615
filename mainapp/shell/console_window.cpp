// The console window itself: showing it and bringing it to the front,
// hiding or minimising it, its keys and its controls' tooltips.
#include "core/state/lock_state.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/shell_text.h"

namespace lockvane::shell {

// Only the unlocked, provisional and phone states show the window; in any other state nothing is
// shown. TIMER_FOREGROUND is armed 300 ms ahead, and OnHide cancels it.
void MainShellImpl::ShowMainWindow() {
  const int state = m_lockState;
  if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) {
    m_mayShow = true;
    d.view.SetMayShow(true);
    d.view.ShowWindow(true);
    d.view.BringToFront();
    d.timers.SetTimer(TIMER_FOREGROUND, 300);
    LoadSettings();
  }
  if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PHONE) {
    DWORD showTip = 1;
    const bool read = ReadUserHiveDword(u"ShowInitialTip", &showTip);
    // The initial tip shows when the value cannot be read or reads 1, and the list is empty. For
    // example, a stored value of 0 keeps the tip hidden.
    if (!(read && showTip != 1) && m_listItems.empty()) {
      const auto [x, y] = TipPlace(TipKind::Initial);
      d.dialogs.ShowTip(TipKind::Initial, x, y);
    }
  }
  // In the provisional state, a tip that is already up is only moved to the window's new place,
  // never opened.
  if (state == LOCK_STATE_PROVISIONAL && d.dialogs.IsTipVisible(TipKind::TemporaryUnlock)) {
    const auto [x, y] = TipPlace(TipKind::TemporaryUnlock);
    d.dialogs.MoveTip(TipKind::TemporaryUnlock, x, y);
  }
}

// Stops TIMER_REFRESH along with hiding the window and every tip.
void MainShellImpl::HideWindowAndTips() {
  for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable})
    if (d.dialogs.IsTipVisible(tip)) d.dialogs.HideTip(tip);
  m_mayShow = false;
  d.view.SetMayShow(false);
  d.view.ShowWindow(false);
  d.timers.KillTimer(TIMER_REFRESH);
}

void MainShellImpl::OnHide() {
  // A show's bring-to-front still due would restore the window at once.
  d.timers.KillTimer(TIMER_FOREGROUND);
  if (!m_trayAdded || !d.tray.AreaPresent()) {
    // No notification area to bring the window back from: it is minimised
    // instead, and stays within reach.
    for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable})
      if (d.dialogs.IsTipVisible(tip)) d.dialogs.HideTip(tip);
    d.view.Minimize();
    return;
  }
  HideWindowAndTips();
  if (m_lockState == LOCK_STATE_PROVISIONAL && m_trayAdded) {
    // Shown whatever the notification settings say.
    const std::u16string notice = FormatShellText(3141, ShellText(3127).c_str());
    // When the tray cannot show notifications, the notice goes to the pop-up instead of a balloon
    // on the icon.
    if (!d.tray.NotificationsShown()) {
      d.dialogs.AddNotification(notice);
      return;
    }
    TrayIconState state = m_trayIcon;
    state.balloon = notice;
    d.tray.Modify(state);
  }
}

// Returns true only for Enter and Escape. F5 refreshes the drives but still returns false, as
// every other key does.
bool MainShellImpl::OnKey(ShellKey key) {
  switch (key) {
    case ShellKey::Enter:
    case ShellKey::Escape:
      return true;
    case ShellKey::F5:
      RefreshDrives();
      return false;
    default:
      return false;
  }
}

std::optional<std::u16string> MainShellImpl::ToolTipText(int controlId) {
  int base = 0;
  switch (controlId) {
    case IDC_CREATE: base = 3101; break;
    case IDC_DELETE: base = 3103; break;
    case IDC_OPEN: base = 3105; break;
    case IDC_LOCK: base = 3107; break;
    case IDC_HIDE: base = 3109; break;
    case IDC_OPTIONS: base = 3005; break;
    case IDC_ABOUT: base = 3008; break;
    case IDC_EJECT:
      // The eject tooltip text depends on the lock state: one text for provisional, one for phone
      // and one for all other states.
      base = m_lockState == LOCK_STATE_PROVISIONAL ? 3127 : m_lockState == LOCK_STATE_PHONE ? 3255 : 3007;
      break;
    case IDC_LETTER_COMBO: {
      std::u16string text;
      if (!GetLetterComboTip(&text)) return std::nullopt;
      return text;
    }
    default:
      return std::nullopt;
  }
  return ShellText(base);
}

// Runs at once on the main thread; from any other thread the call is handed to it through
// CallOnMain.
void MainShellImpl::CenterWindow() {
  if (OnMainThread())
    d.view.CenterWindow();
  else
    CallOnMain([this] { d.view.CenterWindow(); });
}

}  // namespace lockvane::shell
