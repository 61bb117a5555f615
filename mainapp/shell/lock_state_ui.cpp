// Lock state and its presentation: the tray icon's look, tooltip and
// balloon, the console window's texts, the timers and the relock timers.
#include <cstring>

#include "core/state/lock_state.h"
#include "core/records/pc_settings.h"
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {

// Counts UTF-16 units: a text within kTrayTipMaxUnits comes back whole, and a longer one keeps
// exactly that many units, or one fewer when the last kept unit is a leading surrogate.
std::u16string CutTooltip(const std::u16string& text) {
  if (text.size() <= kTrayTipMaxUnits) return text;
  std::size_t end = kTrayTipMaxUnits;
  // Never end on the first half of a surrogate pair.
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  return text.substr(0, end);
}

// Maps a lock state to the tray look ShowLockState switches on: unlocked and phone unlock share 2,
// provisional is 3, and every other value, locked included, is 1.
int MainShellImpl::ShownStateOf(int lockState) {
  if (lockState == LOCK_STATE_UNLOCKED || lockState == LOCK_STATE_PHONE) return 2;
  if (lockState == LOCK_STATE_PROVISIONAL) return 3;
  return 1;
}

// Any thread other than the main one hands the whole refresh to CallOnMain. ShowLockState runs
// after the controls are set, and the remaining-time label is hidden last, after anything
// ShowLockState did to it.
void MainShellImpl::RefreshStateUi() {
  if (!OnMainThread()) {
    CallOnMain([this] { RefreshStateUi(); });
    return;
  }
  d.view.SetCaption(ShellText(3004));
  RefreshDrives();
  d.view.SetControlText(IDC_TEXT_REFRESH, ShellText(3202));
  d.view.ShowControl(IDC_TEXT_REFRESH, true);
  SetPanelLabels();
  d.view.SetControlText(IDC_DELETE, ShellText(3102));
  d.view.SetControlText(IDC_OPEN, ShellText(3104));
  d.view.SetControlText(IDC_LOCK, ShellText(3106));
  // Create and Options are hidden and disabled only during a provisional unlock, and any later
  // refresh in another state brings them back.
  const bool provisional = m_lockState == LOCK_STATE_PROVISIONAL;
  for (int id : {IDC_CREATE, IDC_OPTIONS}) {
    d.view.EnableControl(id, !provisional);
    d.view.ShowControl(id, !provisional);
  }
  UpdateTrayMenu();
  ShowLockState(ShownStateOf(m_lockState));
  // Hidden here even with no relock timer running, since StopRelockTimer touches the label only
  // when one runs.
  if (m_lockState == LOCK_STATE_UNLOCKED) d.view.ShowControl(IDC_REMAINTIME_STATIC, false);
}

// The tooltip and icon are set on every call, but the notice, the open-queue clearing, the window
// showing and the timer work run only when shown differs from m_shownState, so repeated refreshes
// in one state do none of them again.
void MainShellImpl::ShowLockState(int shown) {
  std::u16string title = ShellText(3001);
  // The serial's length is capped at the field's size; an empty serial leaves the title without
  // the parenthesised part.
  const std::size_t serialLength = std::strlen(m_token.deviceSerial) < sizeof m_token.deviceSerial
                                       ? std::strlen(m_token.deviceSerial)
                                       : sizeof m_token.deviceSerial;
  if (serialLength != 0)
    title += u" (" + text::Utf8ToUtf16(std::string_view(m_token.deviceSerial, serialLength)) + u")";

  const int state = m_lockState;
  // Provisional and phone unlocks get a relock timer when g_relockMinutes is 1 to 300; 15 minutes
  // gives 900000 ms. StartRelockTimer leaves a timer that is already running as it is.
  if ((state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) && g_relockMinutes >= 1 && g_relockMinutes <= 300)
    StartRelockTimer(static_cast<DWORD>(g_relockMinutes) * 60000);

  const bool notify = (g_settingsFlags & QM_SETTING_TOKEN_NOTIFY) != 0;
  // Cleared first, so only a state change in this call can set a notice.
  m_trayIcon.balloon.clear();
  switch (shown) {
    case 1:
      m_trayIcon.tooltip = CutTooltip(title + u"\n- " + ShellText(3002));
      m_trayIcon.icon = IDI_TRAY_LOCKED;
      m_trayIcon.hidden = (g_settingsFlags & QM_SETTING_HIDE_NOTIFY_ICON) != 0;
      if (m_shownState != 1) {
        if (notify) m_trayIcon.balloon = ShellText(3002);
        m_openQueue.clear();
        StopRelockTimer();
      }
      break;
    case 2:
      m_trayIcon.tooltip = CutTooltip(title + u"\n- " + ShellText(3003));
      m_trayIcon.icon = IDI_TRAY_UNLOCKED;
      m_trayIcon.hidden = false;
      if (m_shownState != 2) {
        if (notify) m_trayIcon.balloon = ShellText(3003);
        if ((g_settingsFlags & QM_SETTING_UNLOCK_SHOWWND) != 0) {
          d.view.CenterWindow();
          ShowMainWindow();
          RefreshDrives();
        }
        d.timers.SetTimer(TIMER_AUTOMOUNT, 3000);
        // A phone unlock shares this look but keeps its relock timer; only a full unlock stops it.
        if (state == LOCK_STATE_UNLOCKED) StopRelockTimer();
      }
      break;
    case 3:
      m_trayIcon.tooltip = CutTooltip(title + u"\n- " + ShellText(3126));
      m_trayIcon.icon = IDI_TRAY_UNLOCKED;
      m_trayIcon.hidden = false;
      if (m_shownState != 3) {
        if (notify) m_trayIcon.balloon = ShellText(3126);
        ShowMainWindow();
        d.view.CenterWindow();
        DWORD showTip = 1;
        // The tip shows when the value cannot be read or equals 1, and only with at least one list
        // item.
        const bool read = ReadUserHiveDword(u"ShowTempUnlockTip", &showTip);
        if ((!read || showTip == 1) && !m_listItems.empty()) {
          const auto [x, y] = TipPlace(TipKind::TemporaryUnlock);
          d.dialogs.ShowTip(TipKind::TemporaryUnlock, x, y);
        }
      }
      break;
    default:
      break;
  }
  // No notification service (or no icon to show it from) would lose the
  // notice: the program's own pop-up says it.
  if (!m_trayIcon.balloon.empty() && !(m_trayAdded && d.tray.NotificationsShown())) {
    d.dialogs.AddNotification(m_trayIcon.balloon);
    m_trayIcon.balloon.clear();
  }
  // The balloon reaches the tray here only when it was not handed to the pop-up; it is cleared
  // afterward so the stored tray data never keeps an old notice.
  if (m_trayAdded) d.tray.Modify(m_trayIcon);
  // Recorded last, so every comparison above saw the previous shown state.
  m_shownState = shown;
  m_trayIcon.balloon.clear();
}

// Runs only for provisional and phone unlocks, and only once until stopped. The countdown starts
// at whole seconds: 900000 ms gives 900. Killing TIMER_COUNTDOWN before setting it restarts its
// one-second ticks from now.
void MainShellImpl::StartRelockTimer(DWORD milliseconds) {
  const int state = m_lockState;
  if (state != LOCK_STATE_PROVISIONAL && state != LOCK_STATE_PHONE) return;
  if (m_relockRunning) return;
  m_countdown = static_cast<int>(milliseconds / 1000);
  d.timers.SetTimer(TIMER_RELOCK, milliseconds);
  d.timers.KillTimer(TIMER_COUNTDOWN);
  d.timers.SetTimer(TIMER_COUNTDOWN, 1000);
  m_relockRunning = true;
  d.view.ShowControl(IDC_REMAINTIME_STATIC, true);
}

void MainShellImpl::StopRelockTimer() {
  if (!m_relockRunning) return;
  d.timers.KillTimer(TIMER_RELOCK);
  d.timers.KillTimer(TIMER_COUNTDOWN);
  m_relockRunning = false;
  d.view.ShowControl(IDC_REMAINTIME_STATIC, false);
}

void MainShellImpl::OnTimer(int id) {
  switch (id) {
    case TIMER_FOREGROUND:
      d.timers.KillTimer(TIMER_FOREGROUND);
      // Over a prompt of its own it would take the keyboard from the prompt.
      if (d.view.IsWindowVisible() && m_modalDepth == 0) d.view.BringToFront();
      break;
    case TIMER_REFRESH:
      RefreshDrives();
      break;
    case TIMER_AUTOMOUNT:
      // Killed first, so the automount timer fires once per arming.
      d.timers.KillTimer(TIMER_AUTOMOUNT);
      AutoMountSafetyboxes();
      break;
    case TIMER_RELOCK:
      // Tears down as StopRelockTimer does, then opens the reminder even when the running flag was
      // already clear.
      if (m_relockRunning) {
        d.timers.KillTimer(TIMER_RELOCK);
        d.timers.KillTimer(TIMER_COUNTDOWN);
        m_relockRunning = false;
        d.view.ShowControl(IDC_REMAINTIME_STATIC, false);
      }
      OpenLockReminder();
      break;
    case TIMER_COUNTDOWN: {
      // Shows the count, then lowers it: 3725 seconds shows hours 1, minutes 2 and seconds 5, and
      // the next tick shows 3724.
      const int seconds = m_countdown;
      d.view.SetControlText(IDC_REMAINTIME_STATIC,
                            FormatShellText(3307, seconds / 3600, (seconds / 60) % 60, seconds % 60));
      --m_countdown;
      break;
    }
    default:
      break;
  }
}

}  // namespace lockvane::shell
