// Key detection, the plug-in password loop, phone unlock, first-use set-up
// and the provisional unlock from a backup file.
#include <openssl/crypto.h>

#include <cstring>

#include "core/records/backup_file.h"
#include "core/state/lock_state.h"
#include "core/records/pc_settings.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"
#include "platform/text/utf16.h"

namespace lockvane::shell {

DWORD PhoneCodeBackoffMs(int failures) {
  if (failures <= 0) return 0;
  DWORD delay = 2000;
  for (int i = 1; i < failures && delay < 300000; ++i) delay *= 2;
  return delay < 300000 ? delay : 300000;
}

void MainShellImpl::LoadSettings() {
  m_keySetupPending = false;
  const DWORD result = services.loadPcSettings();
  if (result == 0) return;
  if (result == PC_SETTINGS_MISSING) {
    services.writeDefaultPcSettings();
  } else if (result == PC_SETTINGS_NOT_BOUND) {
    m_keySetupPending = true;
  } else {
    Ask(true, u"Load Lockvane4 settings failed!!", u"Message", MB_ICONERROR);
  }
}

int MainShellImpl::DetectKey() {
  TokenInfo found{};
  DWORD newBackupKey = 0;
  // 1 when the bound key was found and its token built.
  const bool haveKey = services.findBoundKey(&found, &m_reportedKeys, &newBackupKey) == 1;
  if (newBackupKey != 0) Ask(false, ShellText(3286), u"", MB_ICONERROR);
  const int state = m_lockState;
  if (haveKey && (state == LOCK_STATE_KEY_PRESENT || state == LOCK_STATE_UNLOCKED)) {
    OPENSSL_cleanse(&found, sizeof found);
    return state;
  }
  int result;
  if (haveKey) {
    m_token = found;
    m_keyLetter = found.driveLetter;
    if ((g_settingsFlags & QM_SETTING_REQUIRE_TOKEN_PASS) != 0) {
      m_passwordRequest = {};
      if (!SessionOpen(DialogKind::PluginPassword) && !m_pluginPromptRunning) {
        m_passwordRequest.failureCount = 0;
        m_passwordRequest.hint.assign(m_token.hint, text::U16Length(m_token.hint, TOKEN_HINT_UNITS));
        StartPluginPasswordPrompt();
      }
      result = LOCK_STATE_KEY_PRESENT;
    } else {
      CloseSession(DialogKind::PhoneUnlock);
      m_phoneFailures = 0;
      result = LOCK_STATE_UNLOCKED;
    }
  } else if (state == LOCK_STATE_PROVISIONAL || state == LOCK_STATE_PHONE) {
    result = state;  // a provisional or phone unlock survives the key's absence
  } else {
    HideAndCloseDialogs(FALSE);
    d.view.CenterWindow();
    result = LOCK_STATE_LOCKED;
  }
  OPENSSL_cleanse(&found, sizeof found);
  LoadSettings();
  return result;
}

void MainShellImpl::StartPluginPasswordPrompt() {
  // The loop's one thread: the Retry question after a failure, then the
  // prompt. The answer comes back to the main thread (OnPluginPasswordDone).
  DialogRequest request;
  request.kind = DialogKind::PluginPassword;
  request.hint = m_passwordRequest.hint;
  request.failureCount = m_passwordRequest.failureCount;
  m_pluginPromptRunning = true;
  OpenSession(request, [this](DialogDone& done) { OnPluginPasswordDone(done); });
}

void MainShellImpl::OnPluginPasswordDone(DialogDone& done) {
  m_pluginPromptRunning = false;
  if (done.retryDeclined) {
    m_passwordRequest.failureCount = -1;
    return;
  }
  if (done.result.result != IDOK) {
    m_passwordRequest.failureCount = -1;
    return;
  }
  if (m_lockState == LOCK_STATE_KEY_PRESENT) {
    if (services.verifyTokenPassword(done.result.password.c_str(), m_token)) {
      m_passwordRequest.failureCount = -1;
      m_lockState = LOCK_STATE_UNLOCKED;
      // As when the key alone unlocks: the drives are looked at again with
      // the token known, or the token's boxes stay unlisted.
      RefreshStateUi();
    } else {
      ++m_passwordRequest.failureCount;
    }
  } else {
    m_passwordRequest.failureCount = -1;  // a late answer is ignored
  }
  done.result.password.wipe();
  if (m_passwordRequest.failureCount > 0 && !m_pluginPromptRunning) StartPluginPasswordPrompt();
}

void MainShellImpl::OfferPhoneUnlock(bool protect) {
  if ((g_settingsFlags & QM_SETTING_OTP_UNLOCK_ENABLE) == 0) return;
  OpenPhoneUnlockDialog(protect);
}

void MainShellImpl::OpenPhoneUnlockDialog(bool protect) {
  // The limit follows the setting, whichever way the prompt is asked for.
  if ((g_settingsFlags & QM_SETTING_OTP_UNLOCK_PROTECT) != 0) protect = true;
  if (protect && m_phoneFailures >= g_otpRetryLimit) {
    CloseSession(DialogKind::PhoneUnlock);
    return;
  }
  if (SessionOpen(DialogKind::PhoneUnlock)) {
    d.dialogs.ActivateDialog(DialogKind::PhoneUnlock);
    return;
  }
  // Failed codes back off: no new prompt until the pause has passed. The
  // person is told how long it still lasts (once: a click meanwhile adds
  // no second message).
  const std::uint64_t now = d.clock.TickMilliseconds();
  if (now < m_phoneRetryAfter) {
    if (m_phonePauseShown) return;
    m_phonePauseShown = true;
    const int seconds = static_cast<int>((m_phoneRetryAfter - now + 999) / 1000);
    Ask(false, FormatShellText(3321, seconds), u"", MB_ICONWARNING);
    m_phonePauseShown = false;
    return;
  }
  DialogRequest request;
  request.kind = DialogKind::PhoneUnlock;
  m_token.type = TOKEN_TYPE_KEY;
  request.token = m_token;
  if (protect) {
    request.protect = 1;
    request.failureCount = m_phoneFailures;
    request.retryLimit = g_otpRetryLimit;
  }
  // A protected prompt counts on from ours; an unprotected one from 0, so
  // its failures are added to ours.
  const int before = protect ? 0 : m_phoneFailures;
  OpenSession(request, [this, before](DialogDone& done) {
    const std::uint32_t value = done.result.flag ? static_cast<std::uint32_t>(PHONE_UNLOCK_BY_PIN)
                                                 : static_cast<std::uint32_t>(before + done.result.value);
    OnPhoneUnlockDone(value);
  });
}

void MainShellImpl::OnPhoneUnlockDone(std::uint32_t value) {
  if (value == static_cast<std::uint32_t>(m_phoneFailures)) return;
  if (value == PHONE_UNLOCK_BY_PIN) {
    m_phoneFailures = 0;
    m_phoneRetryAfter = 0;
    OPENSSL_cleanse(&m_token, sizeof m_token);
    if (!services.tokenFromOtpRecord(&m_token)) {
      OPENSSL_cleanse(&m_token, sizeof m_token);
      return;
    }
    m_lockState = LOCK_STATE_PHONE;
    RefreshStateUi();
    return;
  }
  // Only an accepted code clears the count: however a prompt was reached,
  // its answer never lowers it, so the limit and the pause hold.
  const int count = static_cast<int>(value);
  if (count <= m_phoneFailures) return;
  m_phoneFailures = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  m_phoneRetryAfter = d.clock.TickMilliseconds() + PhoneCodeBackoffMs(m_phoneFailures);
}

void MainShellImpl::RunKeySetup() {
  if (SessionOpen(DialogKind::KeySetup)) {
    d.dialogs.ActivateDialog(DialogKind::KeySetup);
    return;
  }
  PendlinkContext* context = nullptr;
  if (!services.findFactoryKey(&context) || context == nullptr) {
    if (context != nullptr) services.freeFactoryKey(context);
    return;
  }
  DialogRequest request;
  request.kind = DialogKind::KeySetup;
  request.keyContext = context;
  d.view.BringToFront();
  m_sessions[DialogKind::KeySetup].running = true;
  DialogResult result;
  {
    ModalScope scope(*this);
    result = d.dialogs.RunDialog(request);
  }
  m_sessions[DialogKind::KeySetup].running = false;
  if (result.result == IDOK) m_keySetupPending = false;
  services.freeFactoryKey(context);
}

int MainShellImpl::ProvisionalUnlock(const std::vector<std::uint8_t>& backupFile) {
  // Device events wait for the whole exchange, messages included.
  m_backupPromptUp = true;
  BackupRecord record{};
  TokenInfo built{};
  int result = LOCK_STATE_LOCKED;
  if (backupFile.size() != 512 || services.openBackupFile(backupFile, &record) != 0) {
    Ask(true, ShellText(3130), u"", MB_ICONERROR);
  } else {
    DialogRequest request;
    request.kind = DialogKind::BackupFilePassword;
    request.hint.assign(record.hint, text::U16Length(record.hint, TOKEN_HINT_UNITS));
    m_sessions[DialogKind::BackupFilePassword].running = true;
    DialogResult answer;
    {
      ModalScope scope(*this);
      answer = d.dialogs.RunDialog(request);
    }
    m_sessions[DialogKind::BackupFilePassword].running = false;
    if (answer.result == IDOK) {
      if (services.verifyBackupPassword(record, answer.password.c_str())) {
        // 1 when the token was built.
        if (services.buildTokenFromBackup(record, &built, answer.password.c_str()) == 1)
          result = LOCK_STATE_PROVISIONAL;
      } else {
        Ask(true, ShellText(3056), u"", MB_ICONERROR);
      }
    }
    answer.password.wipe();
  }
  m_backupPromptUp = false;
  // An unlock that came meanwhile (a phone code) stands: the backup's token
  // does not replace it.
  if (m_lockState != LOCK_STATE_LOCKED) {
    result = m_lockState;
  } else if (result == LOCK_STATE_PROVISIONAL) {
    m_token = built;
  }
  OPENSSL_cleanse(&built, sizeof built);
  OPENSSL_cleanse(&record, sizeof record);
  return result;
}

void MainShellImpl::ReplayDeferredDevices() {
  while (!m_backupPromptUp && !m_deferredDevices.empty()) {
    const auto [event, mask] = m_deferredDevices.front();
    m_deferredDevices.pop_front();
    OnDeviceChange(event, mask);
  }
}

}  // namespace lockvane::shell
