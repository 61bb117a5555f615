/*
 * Connects the window layer to MainShellImpl and dispatches its messages. MainShell forwards each
 * call to m_impl, and DeliverConsoleCommand packs a code and value into a ConsolePipeMessage and
 * feeds it through the same handler the pipe server uses. HandleMessage routes the shell's own
 * messages, Windows messages and dialog requests. While a prompt is open (m_modalDepth above 0),
 * console commands wait in m_deferredPipe until LeaveModal posts a drain. Other threads reach the
 * main thread through CallOnMain or posted messages.
 */
#include "mainapp/shell/main_shell.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <openssl/crypto.h>

#include "core/state/cloud_box_table.h"
#include "core/localbox/drive_job_slots.h"
#include "core/state/drive_table.h"
#include "core/state/lock_state.h"
#include "core/records/pc_settings.h"
#include "core/system/user_log.h"
#include "platform/clock/clock.h"
#include "platform/text/utf16.h"
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_text.h"

namespace lockvane::shell {

// --- MainShell: the face the window layer sees.

MainViewEvents ForwardToShell(const std::unique_ptr<MainShell>& shell) {
  // The lambdas capture the unique_ptr by reference, so the caller's pointer must outlive the
  // events; once it is empty each event does nothing, keys return false and tooltips return
  // nullopt.
  MainViewEvents events;
  events.command = [&shell](int id) {
    if (shell) shell->OnCommand(id);
  };
  events.listSelChange = [&shell] {
    if (shell) shell->OnListSelChange();
  };
  events.listDoubleClick = [&shell] {
    if (shell) shell->OnListDoubleClick();
  };
  events.letterComboChanged = [&shell] {
    if (shell) shell->OnLetterComboChanged();
  };
  events.autoMountClicked = [&shell] {
    if (shell) shell->OnAutoMountClicked();
  };
  events.key = [&shell](ShellKey key) { return shell ? shell->OnKey(key) : false; };
  events.toolTip = [&shell](int id) { return shell ? shell->ToolTipText(id) : std::nullopt; };
  events.moved = [&shell] {
    if (shell) shell->OnMoving();
  };
  return events;
}

MainShell::MainShell(ShellDeps deps) : m_impl(std::make_unique<MainShellImpl>(deps)) {}
MainShell::~MainShell() { m_impl->Shutdown(); }
void MainShell::Initialize(HWND window, bool startPipeServer) { m_impl->Initialize(window, startPipeServer); }
void MainShell::StartKeyPullWatch() { m_impl->StartKeyPullWatch(); }
LRESULT MainShell::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_impl->HandleMessage(message, wParam, lParam);
}
void MainShell::OnCommand(int id) { m_impl->OnCommand(id); }
void MainShell::OnListSelChange() { m_impl->OnListSelChange(); }
void MainShell::OnListDoubleClick() { m_impl->OnListDoubleClick(); }
void MainShell::OnLetterComboChanged() { m_impl->OnLetterComboChanged(); }
void MainShell::OnAutoMountClicked() { m_impl->OnAutoMountClicked(); }
void MainShell::OnTimer(int id) { m_impl->OnTimer(id); }
bool MainShell::OnKey(ShellKey key) { return m_impl->OnKey(key); }
void MainShell::OnMoving() { m_impl->OnMoving(); }
std::optional<std::u16string> MainShell::ToolTipText(int controlId) { return m_impl->ToolTipText(controlId); }
void MainShell::OnTaskbarCreated() { m_impl->OnTaskbarCreated(); }
void MainShell::DeliverConsoleCommand(DWORD code, DWORD value) {
  // The message lives on this stack only for the call; if a prompt is open, HandleMessage copies
  // it into the deferred queue rather than keeping the pointer.
  ConsolePipeMessage message;
  message.header.dwProccessMode = code;
  message.header.dwMessage = value;
  message.peerUid = 0;
  m_impl->HandleMessage(WM_SHELL_CONSOLE_PIPE, 0, reinterpret_cast<LPARAM>(&message));
}
void MainShell::SetExitHandler(std::function<void()> onExit) { m_impl->m_onExit = std::move(onExit); }
bool MainShell::ExitAsked() const { return m_impl->m_exitAfterLock; }
void MainShell::Shutdown() { m_impl->Shutdown(); }

// --- MainShellImpl: frame and dispatch.

MainShellImpl::MainShellImpl(ShellDeps deps) : d(deps), services(DefaultShellServices()) {
  // The image base names in the globals are written under the drive table's exclusive lock.
  std::unique_lock<std::shared_mutex> lock(g_driveTableLock);
  std::strcpy(g_imageBaseName, "$Dummy.vd");
  std::memcpy(g_imageBaseNameW, u"$Dummy.vd", sizeof(u"$Dummy.vd"));
}

MainShellImpl::~MainShellImpl() { Shutdown(); }

void MainShellImpl::Initialize(HWND window, bool startPipeServer) {
  // Stored first, because CallOnMain, WatchDiskDriver and the pipe server's callback all address
  // m_window.
  m_window = window;
  g_mainHwnd = window;
  // Animations of the old shell only ran on version 5 and below.
  g_osMajorVersion = 6;
  d.view.SetMayShow(false);
  d.view.ShowControl(IDC_BUSY_ANIMATION, false);
  d.view.ShowControl(IDC_TEXT_VDISK_BUSY_STATIC, false);
  d.view.SetTextColour(IDC_TEXT_VDISK_BUSY_STATIC, 0x787878);
  d.view.ShowControl(IDC_REMAINTIME_STATIC, false);
  d.view.SetTextColour(IDC_REMAINTIME_STATIC, 0xFFFFFF);
  d.view.ShowControl(IDC_TEXT_REFRESH, false);
  d.view.SetTextColour(IDC_TEXT_REFRESH, 0x787878);
  LoadSettings();
  ResetInfoPanel();
  UpdateTrayMenu();
  if (services.ensureDokanService) services.ensureDokanService();
  WatchDiskDriver();
  if (startPipeServer) {
    // The pipe callback uses SendMessageW, which runs the handler on the window's thread and
    // returns after it, so the message it points to is still alive while it is handled.
    m_pipeServer = std::make_unique<ConsolePipeServer>(ConsolePipeServer::DefaultPath(),
                                                       [this](const ConsolePipeMessage& message) {
                                                         SendMessageW(m_window, WM_SHELL_CONSOLE_PIPE, 0,
                                                                      reinterpret_cast<LPARAM>(&message));
                                                       });
    m_pipeServer->Start();
  }
}

// The call is copied and its address is sent; SendMessageW waits for the main thread to run it, so
// the copy and any references it captures, such as TokenDriveLetter's letter, stay valid.
void MainShellImpl::CallOnMain(const std::function<void()>& call) {
  std::function<void()> copy = call;
  SendMessageW(m_window, WM_SHELL_CALL, 0, reinterpret_cast<LPARAM>(&copy));
}

LRESULT MainShellImpl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // lParam is the std::function copy that CallOnMain keeps alive on its own stack.
    case WM_SHELL_CALL:
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 0;
    case WM_SHELL_DIALOG_DONE:
      OnDialogDone(static_cast<std::uint64_t>(lParam));
      return 0;
    case WM_SHELL_CONSOLE_PIPE: {
      const auto* pipe = reinterpret_cast<const ConsolePipeMessage*>(lParam);
      if (m_modalDepth > 0) {
        // A command never runs inside a prompt; it waits for the prompt to
        // end, one per code (a newer one takes the older one's place), so a
        // flood of messages during a prompt costs nothing.
        auto waiting = std::find_if(m_deferredPipe.begin(), m_deferredPipe.end(), [&](const ConsolePipeMessage& held) {
          return held.header.dwProccessMode == pipe->header.dwProccessMode;
        });
        if (waiting != m_deferredPipe.end())
          *waiting = *pipe;
        else
          m_deferredPipe.push_back(*pipe);
        // An exit does not wait for the user: every prompt closes (those of
        // the sessions' threads, and those this thread runs nested, message
        // boxes included) so that it runs.
        if (pipe->header.dwProccessMode == CONSOLE_CODE_EXIT) d.dialogs.EndAll();
        return 0;
      }
      OnConsoleCommand(pipe->header.dwProccessMode, pipe->header.dwMessage, pipe);
      return 0;
    }
    case WM_SHELL_DRAIN:
      DrainDeferred();
      return 0;
    case WM_SHELL_LOCK_DONE:
      OnLockDone();
      return 0;
    case WM_SHELL_PULL_LOCKED:
      OnKeyPullLocked();
      return 0;
    case WM_SHELL_DRIVER_STOPPED:
      OnDiskDriverStopped();
      return 0;
    case WM_COMMAND:
      // Only the low word of wParam, the command id, is used.
      OnCommand(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_TIMER:
      OnTimer(static_cast<int>(wParam));
      return 0;
    case WM_DEVICECHANGE:
      // A key plugged in while the backup-file prompt is up is looked at
      // after it, so that neither result overwrites the other.
      if (m_backupPromptUp) {
        m_deferredDevices.emplace_back(wParam, static_cast<DWORD>(lParam));
        return 0;
      }
      OnDeviceChange(wParam, static_cast<DWORD>(lParam));
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMRESUMEAUTOMATIC) OnPowerResume();
      return 1;
    case WM_WTSSESSION_CHANGE:
      OnSessionChange(wParam);
      return 0;
    case WM_TRAY_ICON_NOTIFY:
      OnTrayIconNotify(lParam);
      return 1;
    case WM_SHOW_MAIN_WINDOW:
      ShowMainWindow();
      return 0;
    case WM_UPDATE_STATE_UI:
      RefreshStateUi();
      return 0;
    case WM_CONSOLE_COMMAND:
      OnConsoleCommand(static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam));
      return 0;
    case WM_ASK_OPTION_PASSWORD: {
      DialogRequest request;
      request.kind = DialogKind::OptionPassword;
      // The hint is taken as at most TOKEN_HINT_UNITS units of the token's field.
      request.hint.assign(m_token.hint, text::U16Length(m_token.hint, TOKEN_HINT_UNITS));
      OpenSession(request, [this](DialogDone& done) {
        if (done.result.result != IDOK) return;
        // WM_OPTION_PASSWORD_DONE: checked only while the options dialog is up.
        if (!SessionOpen(DialogKind::Config)) return;
        // The dialog gets -1 when no password was typed, 0 when it verifies against the token, and
        // 1 when it does not.
        int result = -1;
        if (!done.result.password.empty())
          result = services.verifyTokenPassword(done.result.password.c_str(), m_token) ? 0 : 1;
        done.result.password.wipe();
        d.dialogs.ConfigPasswordChecked(result);
      });
      return 0;
    }
    case WM_OPEN_CHANGE_PASSWORD: {
      DialogRequest request;
      request.kind = DialogKind::ChangePassword;
      // OnChangePassword itself checks that this dialog is still open before writing the key.
      request.changePassword = [this](const PasswordText& password, const std::u16string& hint, bool backupNow,
                                      const RunBeside& beside) {
        return OnChangePassword(password, hint, backupNow, beside);
      };
      OpenSession(request, {});
      return 0;
    }
    case WM_OPEN_BACKUP: {
      DialogRequest request;
      request.kind = DialogKind::Backup;
      request.token = m_token;
      OpenSession(request, {});
      return 0;
    }
    case WM_SET_OTP_UNLOCK:
      OnSetOtpUnlock(static_cast<BYTE>(wParam & 0xFF), static_cast<WORD>(lParam & 0xFFFF));
      return 0;
    case WM_OPEN_EXPORT_KEY: {
      DialogRequest request;
      request.kind = DialogKind::ExportKey;
      request.token = m_token;
      OpenSession(request, [this](DialogDone& done) {
        if (done.result.result != IDOK) return;
        // When the export ends with flag clear, OTP unlock is switched off, keeping the retry
        // limit only while protection is on. With flag set, OTP unlock is switched on only if it
        // is not already enabled.
        if (!done.result.flag)
          OnSetOtpUnlock(0, (g_settingsFlags & QM_SETTING_OTP_UNLOCK_PROTECT) != 0 ? g_otpRetryLimit : 0);
        else if ((g_settingsFlags & QM_SETTING_OTP_UNLOCK_ENABLE) == 0)
          OnSetOtpUnlock(1, g_otpRetryLimit);
      });
      return 0;
    }
    case WM_PHONE_UNLOCK_DONE:
      OnPhoneUnlockDone(static_cast<std::uint32_t>(wParam));
      return 0;
    case WM_OPEN_GET_APP:
      OpenGetAppDialog();
      return 0;
    case WM_OPEN_SET_TIMEOUT: {
      DialogRequest request;
      request.kind = DialogKind::SetTimeout;
      OpenSession(request, [this](DialogDone& done) {
        if (done.result.result == IDOK) OnSetRelockTimeout(static_cast<WORD>(done.result.value & 0xFFFF));
      });
      return 0;
    }
    case WM_SET_RELOCK_TIMEOUT:
      OnSetRelockTimeout(static_cast<WORD>(wParam & 0xFFFF));
      return 0;
    case WM_LOCK_AND_REMOVE:
      StartLockAndRemove(FALSE);
      return 0;
    case WM_FORCE_LOCK_AND_REMOVE:
      StartLockAndRemove(TRUE);
      return 0;
    case WM_OPEN_ENABLE_OTP: {
      DialogRequest request;
      request.kind = DialogKind::EnableOtp;
      OpenSession(request, [this](DialogDone& done) {
        if (done.result.result != IDOK) return;
        // A clear flag2 passes limit 0, which turns protection off in OnSetOtpUnlock.
        OnSetOtpUnlock(done.result.flag ? 1 : 0, done.result.flag2 ? static_cast<WORD>(done.result.value) : 0);
      });
      return 0;
    }
    case WM_REMIND_LATER: {
      // Minutes come from the low word, and only 1 to 300 are accepted, so 10 gives 600000 ms.
      // StartRelockTimer ignores the request unless a provisional or phone unlock has no timer
      // running.
      const int minutes = static_cast<int>(wParam & 0xFFFF);
      if (minutes >= 1 && minutes <= 300) StartRelockTimer(static_cast<DWORD>(minutes) * 60000);
      return 0;
    }
    default:
      return 0;
  }
}

// Acts only while fully unlocked, and only when SetPhoneUnlockRecord returns 0. A zero limit
// clears the protect flag but leaves g_otpRetryLimit as it was. The settings are saved after each
// accepted change.
void MainShellImpl::OnSetOtpUnlock(BYTE enable, WORD limit) {
  // The flags follow the record: they change only when it was written.
  if (m_lockState != LOCK_STATE_UNLOCKED || SetPhoneUnlockRecord(enable) != 0) return;
  if (enable != 0)
    g_settingsFlags |= QM_SETTING_OTP_UNLOCK_ENABLE;
  else
    g_settingsFlags &= ~QM_SETTING_OTP_UNLOCK_ENABLE;
  if (limit != 0) {
    g_settingsFlags |= QM_SETTING_OTP_UNLOCK_PROTECT;
    g_otpRetryLimit = limit;
  } else {
    g_settingsFlags &= ~QM_SETTING_OTP_UNLOCK_PROTECT;
  }
  services.savePcSettings();
}

void MainShellImpl::OnSetRelockTimeout(WORD minutes) {
  // The same value does nothing, not even a save.
  if (minutes == g_relockMinutes) return;
  g_relockMinutes = minutes;
  services.savePcSettings();
  if (minutes >= 1 && minutes <= 300) {
    // Cleared so that StartRelockTimer's running guard lets the new duration start; a value
    // outside 1 to 300, such as 0, stops the timer instead.
    m_relockRunning = false;
    StartRelockTimer(static_cast<DWORD>(minutes) * 60000);
  } else {
    StopRelockTimer();
  }
}

bool MainShellImpl::OnChangePassword(const PasswordText& password, const std::u16string& hint, bool backupNow,
                                     const RunBeside& beside) {
  // Returns false at once when the change-password dialog is no longer open.
  if (!SessionOpen(DialogKind::ChangePassword)) return false;
  const int state = m_lockState;
  char16_t hintField[TOKEN_HINT_UNITS] = {};
  text::U16CopyToField(hintField, TOKEN_HINT_UNITS, hint);
  // The key is written on a copy: the windows and drive events go on
  // meanwhile, and a key pulled (or another one unlocked) under the write
  // must not get the changed token back.
  TokenInfo token = m_token;
  int changed = 0;
  // Only a result of 1 counts as success; any other value wipes the copy and returns false.
  RunBesideOrHere(beside, [&] { changed = services.changeKeyPassword(&token, password.c_str(), hintField); });
  OPENSSL_cleanse(hintField, sizeof hintField);
  if (changed != 1) {
    OPENSSL_cleanse(&token, sizeof token);
    return false;
  }
  // The new token is adopted only when the lock state did not change during the write, is not
  // locked, and the identity still matches, compared with CRYPTO_memcmp. Otherwise the key was
  // still changed, and the call still logs and returns true.
  const bool same = m_lockState == state && state != LOCK_STATE_LOCKED &&
                    CRYPTO_memcmp(token.identity, m_token.identity, sizeof token.identity) == 0;
  if (same) {
    m_token = token;
    if (backupNow && services.exportBackupSilently) services.exportBackupSilently(token, beside);
  }
  // Wiped on both paths, since m_token now holds its own copy.
  OPENSSL_cleanse(&token, sizeof token);
  WriteUserLog(nullptr, u"User change password success");
  return true;
}

// Console buttons are handled first, whatever the lock state.
void MainShellImpl::OnCommand(int id) {
  switch (id) {
    case IDC_CREATE: OnCreateClicked(); return;
    case IDC_DELETE: OnDeleteClicked(); return;
    case IDC_OPEN: OnMountClicked(); return;
    case IDC_LOCK: OnUnmountClicked(); return;
    case IDC_HIDE: OnHide(); return;
    case IDC_OPTIONS: OpenConfigDialog(); return;
    case IDC_ABOUT: OnAboutClicked(); return;
    case IDC_EJECT: StartLockAndRemove(FALSE); return;
    case IDC_TEXT_REFRESH: RefreshDrives(); return;
    case IDC_AUTOMOUNT_CHECK: OnAutoMountClicked(); return;
    default: break;
  }
  // Tray commands act only while unlocked.
  const int state = m_lockState;
  if (state != LOCK_STATE_UNLOCKED && state != LOCK_STATE_PROVISIONAL && state != LOCK_STATE_PHONE) return;
  switch (id) {
    case ID_TRAY_CONSOLE: ShowMainWindow(); return;
    case ID_TRAY_OPTIONS: OpenConfigDialog(); return;
    case ID_TRAY_ABOUT: OnAboutClicked(); return;
    case ID_TRAY_CHECK_UPDATE: d.dialogs.OpenUpdateCheck(); return;
    case ID_TRAY_EJECT: StartLockAndRemove(FALSE); return;
    default: break;
  }
  // Unmount items map to drive table slots: ID_TRAY_UNMOUNT_FIRST + 3 reads slot 3, and a slot
  // with no mountedOn is ignored.
  if (id >= ID_TRAY_UNMOUNT_FIRST && id < ID_TRAY_UNMOUNT_FIRST + kDriveTableSize) {
    const DriveTableEntry entry = DriveTableEntrySnapshot(id - ID_TRAY_UNMOUNT_FIRST);
    if (entry.mountedOn != 0) UnmountLocalSafetybox(entry.mountedOn, FALSE, FALSE, 1);
  }
}

// On arrival, the code acts on the first letter whose drive is removable or fixed and then
// returns, so one refresh covers the whole mask: with bits for C and E and C fixed, E is never
// looked at. On removal it marks the boxes whose volume went as locked, then checks whether the
// key's own letter went.
void MainShellImpl::OnDeviceChange(WPARAM event, DWORD unitMask) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  if (event == DBT_DEVICEARRIVAL) {
    for (int i = 0; i < 26; ++i) {
      if ((unitMask & (1u << i)) == 0) continue;
      const UINT type = d.volumes.DriveType(static_cast<char>('A' + i));
      if (type != DRIVE_TYPE_REMOVABLE && type != DRIVE_TYPE_FIXED) continue;
      LoadSettings();
      // Detection waits while key setup is still pending after RunKeySetup.
      if (m_keySetupPending) RunKeySetup();
      if (!m_keySetupPending) m_lockState = DetectKey();
      RefreshStateUi();
      return;
    }
    return;
  }
  // A box whose letter went without a lock of ours: its volume ended by
  // itself (its file system killed, its driver gone). It is locked now. The
  // mapping drive gone shows its cloud boxes locked, and said so unless we
  // asked it to go.
  bool gone = false;
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    if ((unitMask & (1u << i)) == 0) continue;
    const bool cloud = letter == CloudDriveLetterSnapshot();
    bool ended = false;
    // A cloud letter going always refreshes the list, and only its notice depends on whether its
    // removal was asked. For any other letter, ForgetLockAsked consumes the mark, so each asked
    // lock excuses one removal of that letter.
    if (cloud) {
      gone = true;
      ended = !(services.mappingDriveRemovalAsked && services.mappingDriveRemovalAsked(letter));
    } else if (!ForgetLockAsked(letter)) {
      const DriveTableEntry entry = DriveTableEntrySnapshot(i);
      ended = entry.kind == DRIVE_KIND_SAFETYBOX && entry.letter == letter;
    }
    if (!ended) continue;
    gone = true;
    SayBoxEnded(letter, cloud);
  }
  if (gone) RefreshDrives();
  if (m_keySetupPending || m_token.driveLetter == 0) return;
  // Clearing bit 0x20 upper-cases the letter: 'e' becomes 'E', which is index 4 and bit 0x10.
  const int keyIndex = (m_token.driveLetter & ~0x20) - 'A';
  if (keyIndex >= 0 && keyIndex < 26 && (unitMask & (1u << keyIndex)) != 0) {
    WaitForKeyPullClaim(unitMask);
    m_lockState = DetectKey();
    RefreshStateUi();
  }
}

void MainShellImpl::SayBoxEnded(char letter, bool cloud) {
  WriteUserLog(nullptr, cloud ? u"CloudSafetybox drive %c: stopped without being locked"
                              : u"VDiskSafetyBox on %c: stopped without being locked",
               static_cast<int>(letter));
  d.dialogs.AddNotification(FormatShellText(3323, static_cast<char16_t>(letter)));
}

void MainShellImpl::WatchDiskDriver() {
  if (!services.watchDiskDriver) return;
  // The watch callback posts instead of acting, so the stop is handled on the window's thread; the
  // window handle is captured by value.
  HWND window = m_window;
  services.watchDiskDriver([window] { PostMessageW(window, WM_SHELL_DRIVER_STOPPED, 0, 0); });
}

void MainShellImpl::OnDiskDriverStopped() {
  if (m_shutDown) return;
  // A volume that outlived its driver is ended before anything says its box
  // is locked.
  if (services.endOrphanVolumes) services.endOrphanVolumes();
  // The boxes' volumes went with the driver: the refresh finds them so, shows
  // them locked and says so (before the driver started again frees their
  // letters, after which nothing would tell them from boxes locked).
  RefreshDrives();
  // Started again, so that the next Open works; a driver that keeps ending
  // right after its start is left as it is.
  const std::uint64_t now = d.clock.TickMilliseconds();
  // Keeps a sliding window of restart times: times older than kDriverRestartWindowMs are dropped,
  // and with kDriverRestartsPerWindow still inside, the driver is neither restarted nor watched
  // again. The logged count adds one for this stop.
  while (!m_driverRestarts.empty() && now - m_driverRestarts.front() > kDriverRestartWindowMs)
    m_driverRestarts.pop_front();
  if (m_driverRestarts.size() >= kDriverRestartsPerWindow) {
    WriteUserLog(nullptr, u"Virtual disk driver stopped %d times in a row: it is not started again",
                 static_cast<int>(m_driverRestarts.size() + 1));
    return;
  }
  m_driverRestarts.push_back(now);
  if (!services.startDiskDriver || !services.startDiskDriver())
    WriteUserLog(nullptr, u"Virtual disk driver stopped and could not be started again");
  // The watch is armed again after each handled stop, whether or not the start succeeded.
  WatchDiskDriver();
}

// Consumes both kinds of mark for the letter: the bit in m_pullLocksAsked, which one atomic
// fetch_and clears while returning its old value, and one occurrence in m_locksAsked. Returns true
// when either was set.
bool MainShellImpl::ForgetLockAsked(int letter) {
  const char upper = static_cast<char>(letter & ~0x20);
  bool asked = false;
  if (upper >= 'A' && upper <= 'Z') {
    const std::uint32_t bit = 1u << (upper - 'A');
    asked = (m_pullLocksAsked.fetch_and(~bit) & bit) != 0;
  }
  const std::size_t at = m_locksAsked.find(upper);
  if (at == std::string::npos) return asked;
  m_locksAsked.erase(at, 1);
  return true;
}

void MainShellImpl::OnPowerResume() {
  // A changed state only refreshes the window; a resume into a newly detected provisional or phone
  // state is not forced to lock.
  const int detected = DetectKey();
  if (detected != m_lockState) {
    m_lockState = detected;
    RefreshStateUi();
  } else if (detected == LOCK_STATE_PROVISIONAL || detected == LOCK_STATE_PHONE) {
    // A provisional or phone unlock never survives a sleep.
    StartLockAndRemove(TRUE);
  }
}

int MainShellImpl::Ask(bool ownedByMain, const std::u16string& text, const std::u16string& caption, unsigned type) {
  ModalScope scope(*this);
  return d.prompter.MessageBox(ownedByMain, text, caption, type);
}

void MainShellImpl::EnterModal() { ++m_modalDepth; }

void MainShellImpl::LeaveModal() {
  // The drain is posted rather than run here, so queued commands start after the prompt's caller
  // has returned. It is posted only when the last prompt ends with something waiting.
  if (--m_modalDepth == 0 && (!m_deferredPipe.empty() || m_taskbarPending))
    PostMessageW(m_window, WM_SHELL_DRAIN, 0, 0);
}

void MainShellImpl::DrainDeferred() {
  // The depth is checked before each command because a command may open a prompt; whatever remains
  // then waits for that prompt to end. Each message is moved off the queue before it runs.
  if (m_modalDepth == 0 && m_taskbarPending) OnTaskbarCreated();
  while (m_modalDepth == 0 && !m_deferredPipe.empty()) {
    ConsolePipeMessage message = std::move(m_deferredPipe.front());
    m_deferredPipe.pop_front();
    OnConsoleCommand(message.header.dwProccessMode, message.header.dwMessage, &message);
  }
}

int MainShellImpl::GetLockState() { return m_lockState; }

// The lock helper's calls: every state change happens on the main thread.
void MainShellImpl::SetLockState(int state) {
  // From another thread, the write waits in CallOnMain until the main thread has made it.
  if (OnMainThread())
    m_lockState = state;
  else
    CallOnMain([this, state] { m_lockState = state; });
}

char MainShellImpl::TokenDriveLetter() {
  // Off the main thread, the read goes through CallOnMain, which returns only after the lambda has
  // filled letter.
  char letter = 0;
  if (OnMainThread())
    letter = m_token.driveLetter;
  else
    CallOnMain([this, &letter] { letter = m_token.driveLetter; });
  return letter;
}

}  // namespace lockvane::shell
