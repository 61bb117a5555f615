// WM_CONSOLE_COMMAND: worker reports and console commands.
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "core/state/cloud_box_table.h"
#include "core/system/console_user_hive.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/records/pc_settings.h"
#include "core/system/system_utils.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"

namespace lockvane::shell {
namespace {

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void MainShellImpl::OnConsoleCommand(std::uint32_t code, std::uint32_t value, const ConsolePipeMessage* pipe) {
  const int letter = static_cast<int>(value & 0xFF);
  const int status = static_cast<int>(value >> 16);
  const char16_t letter16 = static_cast<char16_t>(letter);
  std::u16string text;
  // Why a box the person asked for could not open, shown whatever the
  // notification setting says: otherwise the Open would seem to do nothing.
  bool reason = false;
  enum class Then { None, Refresh, RefreshOpen, Panel } then = Then::None;
  // The first cloud box opened brings the mapping drive: its letter is known
  // only once the refresh below has found it, so that text waits for it.
  std::optional<std::u16string> openedCloud;

  auto label = [&] { return FormatShellText(3009, letter16); };
  auto cloudName = [&] { return CloudBoxEntrySnapshot(letter).name; };

  switch (code) {
    case CONSOLE_CODE_BOX_CREATED:
    case CONSOLE_CODE_BOX_DELETED:
    case CONSOLE_CODE_BOX_MOUNTED:
      if (!isLetter(letter)) break;
      if (code == CONSOLE_CODE_BOX_CREATED && status == CONSOLE_STATUS_OK) {
        text = FormatShellText(3021, label().c_str());
        then = Then::RefreshOpen;
      } else if (code == CONSOLE_CODE_BOX_CREATED && status == CONSOLE_STATUS_NOT_FORMATTED) {
        text = FormatShellText(3022, label().c_str());
        then = Then::Panel;
      } else if (code == CONSOLE_CODE_BOX_CREATED) {
        // The create worker's own failure (mounting the new box failed): the
        // table changed (a container exists now), so the list follows it.
        then = Then::Refresh;
      } else if (code == CONSOLE_CODE_BOX_DELETED && status == CONSOLE_STATUS_OK) {
        text = FormatShellText(3024, label().c_str());
        then = Then::Refresh;
      } else if (code == CONSOLE_CODE_BOX_DELETED && status == CONSOLE_STATUS_FAILED) {
        text = FormatShellText(3025, label().c_str());
        then = Then::Panel;
      } else if (code == CONSOLE_CODE_BOX_MOUNTED && status == CONSOLE_STATUS_OK) {
        ForgetLockAsked(letter);
        text = FormatShellText(3026, label().c_str());
        then = Then::RefreshOpen;
      } else if (code == CONSOLE_CODE_BOX_MOUNTED && status == CONSOLE_STATUS_FAILED) {
        text = FormatShellText(3027, label().c_str());
        then = Then::Panel;
      } else if (code == CONSOLE_CODE_BOX_MOUNTED && status == CONSOLE_STATUS_KEY_MISMATCH) {
        text = FormatShellText(3111, label().c_str());
      }
      break;
    case CONSOLE_CODE_BOX_UNMOUNTED:
      // A lock that failed leaves the box's letter; one that worked has
      // taken it or is about to.
      if (status != CONSOLE_STATUS_OK) ForgetLockAsked(letter);
      if (status == CONSOLE_STATUS_OK) {
        text = FormatShellText(3028, letter16);
        then = Then::Refresh;
      } else if (status == CONSOLE_STATUS_FAILED) {
        text = FormatShellText(3029, letter16, letter16);
        then = Then::Panel;
      } else if (status == CONSOLE_STATUS_CANCELED) {
        text = FormatShellText(3144, letter16);
        then = Then::Panel;
      }
      break;
    case CONSOLE_CODE_CLOUD_DELETED:
    case CONSOLE_CODE_CLOUD_MOUNTED:
    case CONSOLE_CODE_CLOUD_UNMOUNTED: {
      if (code == CONSOLE_CODE_CLOUD_MOUNTED && status == CONSOLE_STATUS_NO_LETTER) {
        text = FormatShellText(3322, cloudName().c_str());
        reason = true;
        then = Then::Panel;
        break;
      }
      // A box that is not the console user's did not open: said as any other
      // failed open, so the window leaves its busy state.
      const bool notOwner = code == CONSOLE_CODE_CLOUD_MOUNTED && status == CONSOLE_STATUS_NOT_OWNER;
      if (status != CONSOLE_STATUS_OK && status != CONSOLE_STATUS_FAILED && !notOwner) return;
      reason = notOwner;
      const bool ok = status == CONSOLE_STATUS_OK;
      if (code == CONSOLE_CODE_CLOUD_DELETED) {
        text = ShellText(ok ? 3228 : 3229);
      } else if (code == CONSOLE_CODE_CLOUD_MOUNTED) {
        if (ok)
          openedCloud = cloudName();
        else
          text = FormatShellText(3231, cloudName().c_str());
      } else {
        text = FormatShellText(ok ? 3232 : 3233, cloudName().c_str());
      }
      then = ok ? (code == CONSOLE_CODE_CLOUD_MOUNTED ? Then::RefreshOpen : Then::Refresh) : Then::Panel;
      break;
    }
    case CONSOLE_CODE_SHOW_WINDOW:
      ShowMainWindow();
      return;
    case CONSOLE_CODE_USER_LOGON: {
      // Opening the hive may hang on a broken profile: it gets 3 s, then the
      // tray icon comes without it (a late thread keeps only its own state).
      struct Reopen {
        std::atomic<bool> done{false};
        HKEY hive = nullptr;
      };
      auto reopen = std::make_shared<Reopen>();
      auto open = services.openConsoleUserHive;
      std::thread([reopen, open] {
        reopen->hive = open ? open() : nullptr;
        reopen->done = true;
      }).detach();
      if (DeliveringWaiter()([&] { return reopen->done.load(); }, 3000)) g_userHive = reopen->hive;
      AddTrayIcon();
      return;
    }
    case CONSOLE_CODE_PROVISIONAL_UNLOCK: {
      const int state = m_lockState;
      if (state == LOCK_STATE_UNLOCKED || state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) {
        d.dialogs.AddNotification(ShellText(3155));
        d.view.CenterWindow();
        ShowMainWindow();
      } else if (state == LOCK_STATE_LOCKED && pipe != nullptr && !pipe->path.empty()) {
        m_lockState = ProvisionalUnlock(pipe->backupFile);
        RefreshStateUi();
      }
      ReplayDeferredDevices();
      return;
    }
    case CONSOLE_CODE_LOCK_AND_REMOVE:
      StartLockAndRemove(FALSE);
      return;
    case CONSOLE_CODE_EXIT:
      BeginExit();
      return;
    case CONSOLE_CODE_REDETECT_KEY:
      m_lockState = DetectKey();
      RefreshStateUi();
      return;
    case CONSOLE_CODE_PHONE_UNLOCK: {
      const int state = m_lockState;
      if (state == LOCK_STATE_LOCKED) {
        // The same prompt as the tray's: the retry limit and the pause
        // after failed codes hold whichever way it is asked for.
        if ((g_settingsFlags & QM_SETTING_OTP_UNLOCK_ENABLE) != 0)
          OpenPhoneUnlockDialog((g_settingsFlags & QM_SETTING_OTP_UNLOCK_PROTECT) != 0);
      } else if (state != LOCK_STATE_KEY_PRESENT) {
        d.dialogs.AddNotification(ShellText(3155));
        d.view.CenterWindow();
        ShowMainWindow();
      }
      return;
    }
    default:
      return;
  }
  if (code < CONSOLE_CODE_BOX_CREATED || code > CONSOLE_CODE_CLOUD_UNMOUNTED) return;
  if (then == Then::Refresh || then == Then::RefreshOpen) RefreshDrives();
  if (openedCloud)
    text = FormatShellText(3230, openedCloud->c_str(), static_cast<char16_t>(CloudDriveLetterSnapshot()),
                           openedCloud->c_str());
  if (then == Then::Panel) OnListSelChange();
  // A report with no row leaves no text; an empty pop-up line tells nobody anything.
  if (((g_settingsFlags & QM_SETTING_VDISK_NOTIFY) != 0 || reason) && !text.empty()) d.dialogs.AddNotification(text);
  if (then == Then::RefreshOpen) OpenQueuedItems();
}

}  // namespace lockvane::shell
