/*
 * Maps each DialogKind to a dialog, builds the dialog from the request, runs it through hooks.run
 * and copies what the caller needs into a DialogResult. Services and callbacks in the hooks
 * replace the dialogs' defaults where they are set. The create-box dialog alone is owned by the
 * caller, so its disk list, rebuilt through ApplyCreateBoxChoices, outlives a single run.
 * IsLibraryDialog and RunLibraryDialog list the same twenty kinds, and any other kind yields a
 * default DialogResult.
 */
#include "mainapp/dialogs/shell_dialogs.h"

#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/cloud_folder_dialogs.h"
#include "mainapp/dialogs/backup_dialog.h"
#include "mainapp/dialogs/change_password_dialog.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/key_setup_dialog.h"
#include "mainapp/dialogs/otp_unlock_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/phone_dialogs.h"
#include "mainapp/dialogs/symantec_dialog.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "mainapp/shell/user_mode_pipe.h"
#include "platform/ui/message_box.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::mainapp {

using lockvane::shell::DialogKind;
using lockvane::shell::DialogRequest;
using lockvane::shell::DialogResult;

namespace {

// An empty function, passed as the abandon check to every run call in this file.
const std::function<bool()> kNeverAbandoned;

DialogResult RunPassword(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  CPasswordDlg dialog;
  dialog.SetHint(request.hint.c_str());
  result.result = hooks.run(dialog, kNeverAbandoned);
  // The password is copied only when the dialog ended with IDOK, and the dialog's buffer is wiped
  // on every path before it goes out of scope.
  if (result.result == IDOK) result.password.assign(dialog.password());
  dialog.WipePassword();
  return result;
}

DialogResult RunPhoneUnlock(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  COtpUnlockDlg dialog;
  // Protection with the request's failure count and limit is set only when the request asks for
  // it.
  if (request.protect != 0) dialog.SetProtection(1, request.failureCount, request.retryLimit);
  result.result = hooks.run(dialog, kNeverAbandoned);
  result.flag = dialog.success() == 1;
  // The failure count is passed back whatever the result.
  result.value = dialog.failureCount();
  return result;
}

DialogResult RunKeySetup(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  KeySetupServices services = KeySetupServices::Defaults();
  // The hooks' folder chooser is copied over the default as it is.
  services.chooseFolder = hooks.chooseFolder;
  // The lambda holds hooks by reference, which stays valid because the dialog that may call it
  // lives only within this function.
  services.showWelcome = [&hooks] {
    CWelcomeDlg welcome({hooks.showMainWindow, hooks.openGetApp});
    hooks.run(welcome, kNeverAbandoned);
  };
  CLockvane3InitialDlg dialog(std::move(services));
  dialog.LoadKeyToken(request.keyContext);
  result.result = hooks.run(dialog, kNeverAbandoned);
  return result;
}

OpenWebPage webPageOpener(const ShellDialogHooks& hooks) {
  if (hooks.openWebPage) return hooks.openWebPage;
  // Without an openWebPage hook, addresses go to the user-mode pipe as an open-URL message.
  return [](const std::u16string& address) {
    lockvane::shell::SendUserModePipeMessage(lockvane::shell::USERPIPE_OPEN_URL, 0, &address);
  };
}

DialogResult RunAbout(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  CAboutDlg dialog(webPageOpener(hooks));
  dialog.SetAboutDialogKeyInfo(request.token.deviceSerial, request.token.recordSerial,
                               static_cast<int>(request.token.source));
  result.result = hooks.run(dialog, kNeverAbandoned);
  return result;
}

DialogResult RunGetApp(const ShellDialogHooks& hooks) {
  DialogResult result;
  CGetLockvaneAppDlg dialog(webPageOpener(hooks));
  result.result = hooks.run(dialog, kNeverAbandoned);
  return result;
}

DialogResult RunSelectSyncFolder(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  // The folderExists hook, when set, decides which folders count as present; otherwise the console
  // user's view of each folder decides.
  CSelectSyncFolderPathDlg dialog(hooks.folderExists ? hooks.folderExists : [](const std::u16string& folder) {
    return userfolders::ConsoleUserMaySee(folder);
  });
  std::u16string list;
  // Folders are joined with a bar after each one: {A, B} becomes "A|B|".
  for (const std::u16string& folder : request.folders) list += folder + u"|";
  dialog.SetFolderList(list);
  // With none of them there the choice ends before any window shows.
  if (dialog.ExistingFolders().empty()) return result;
  result.result = hooks.run(dialog, kNeverAbandoned);
  // The chosen folder is returned only on IDOK.
  if (result.result == IDOK) result.folder = dialog.chosenFolder();
  return result;
}

DialogResult RunUserDefinedCloud(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  UserCloudServices services = UserCloudServices::Defaults();
  services.chooseFolder = hooks.chooseFolder;
  if (hooks.checkSyncFolder) services.checkFolder = hooks.checkSyncFolder;
  CSetUserDefineCloudSafetyboxDlg dialog(std::move(services));
  // Any kind other than Baidu is treated as a custom cloud folder.
  dialog.SetKind(request.cloudKind == CLOUD_KIND_BAIDU ? CLOUD_KIND_BAIDU : CLOUD_KIND_CUSTOM);
  result.result = hooks.run(dialog, kNeverAbandoned);
  if (result.result == IDOK) dialog.GetResult(result.name, result.folder);
  return result;
}

DialogResult RunCreateBox(const ShellDialogHooks& hooks, CVDiskCreateDlg& create) {
  DialogResult result;
  // The chosen item is reset to the cloud item before each run, because the dialog object persists
  // across calls.
  create.SetChosenItem(kCloudItem);
  result.result = hooks.run(create, kNeverAbandoned);
  // The disk's item, or for "Cloud Safetybox" the service button chosen.
  result.item = create.SelectedDiskItem();
  if (result.item == kCloudItem) result.item = create.chosenItem();
  // The letter is read whatever the result.
  result.letter = create.SelectedLetter();
  return result;
}

DialogResult RunChangePassword(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  CChangePasswordDlg dialog(
      [&request](const char* password, const char16_t* hint, int backup, const lockvane::shell::RunBeside& beside) {
        if (!request.changePassword) return false;
        lockvane::shell::PasswordText typed{std::string_view(password)};
        return request.changePassword(typed, hint, backup != 0, beside);
      });
  result.result = hooks.run(dialog, kNeverAbandoned);
  return result;
}

DialogResult RunBackup(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  // The folder browser lists the console user's folders; a backup written
  // into one is written with their rights (see BackupServices::Defaults).
  BackupServices services = BackupServices::Defaults();
  // A chooser that takes a start folder is preferred, and the plain one is wrapped to drop the
  // start. With neither hook set, the default chooser stays.
  if (hooks.chooseFolderFrom) {
    services.chooseFolder = hooks.chooseFolderFrom;  // opened at the default folder
  } else if (hooks.chooseFolder) {
    services.chooseFolder = [&hooks](const std::u16string& title, const std::u16string& prompt,
                                     const std::u16string& /*start*/,
                                     std::u16string* chosen) { return hooks.chooseFolder(title, prompt, chosen); };
  }
  CBackupTokenDlg dialog(std::move(services));
  dialog.SetToken(&request.token);
  result.result = hooks.run(dialog, kNeverAbandoned);
  return result;
}

DialogResult RunConfig(const DialogRequest& request, const ShellDialogHooks& hooks) {
  DialogResult result;
  CConfigDlg dialog(ConfigServices::Defaults(hooks.post));
  dialog.SetAdvancedAllowed(request.advancedAllowed);
  // The hook gets the running dialog and then nullptr once the dialog ends, so the pointer it was
  // given is withdrawn before the dialog is destroyed.
  if (hooks.configRunning) hooks.configRunning(&dialog);
  result.result = hooks.run(dialog, kNeverAbandoned);
  if (hooks.configRunning) hooks.configRunning(nullptr);
  return result;
}

}  // namespace

// Every kind listed here has a case in RunLibraryDialog; any other kind returns false.
bool IsLibraryDialog(DialogKind kind) {
  switch (kind) {
    case DialogKind::PluginPassword:
    case DialogKind::OptionPassword:
    case DialogKind::BackupFilePassword:
    case DialogKind::DeletePassword:
    case DialogKind::PhoneUnlock:
    case DialogKind::KeySetup:
    case DialogKind::CreateBox:
    case DialogKind::Symantec:
    case DialogKind::DeleteCloudPrompt:
    case DialogKind::About:
    case DialogKind::GetApp:
    case DialogKind::SelectSyncFolder:
    case DialogKind::UserDefinedCloud:
    case DialogKind::ChangePassword:
    case DialogKind::Backup:
    case DialogKind::Config:
    case DialogKind::ExportKey:
    case DialogKind::SetTimeout:
    case DialogKind::LockReminder:
    case DialogKind::EnableOtp:
      return true;
    default:
      return false;
  }
}

DialogResult RunLibraryDialog(const DialogRequest& request, const ShellDialogHooks& hooks, CVDiskCreateDlg& create) {
  switch (request.kind) {
    case DialogKind::PluginPassword:
    case DialogKind::OptionPassword:
    case DialogKind::BackupFilePassword:
    case DialogKind::DeletePassword:
      return RunPassword(request, hooks);
    case DialogKind::PhoneUnlock:
      return RunPhoneUnlock(request, hooks);
    case DialogKind::KeySetup:
      return RunKeySetup(request, hooks);
    case DialogKind::CreateBox:
      return RunCreateBox(hooks, create);
    case DialogKind::About:
      return RunAbout(request, hooks);
    case DialogKind::GetApp:
      return RunGetApp(hooks);
    case DialogKind::SelectSyncFolder:
      return RunSelectSyncFolder(request, hooks);
    case DialogKind::UserDefinedCloud:
      return RunUserDefinedCloud(request, hooks);
    case DialogKind::Symantec: {
      DialogResult result;
      SymantecDlg dialog;
      result.result = hooks.run(dialog, kNeverAbandoned);
      // A nonzero neverAgain() sets the flag; deleteFiles is mapped the same way below.
      result.flag = dialog.neverAgain() != 0;
      return result;
    }
    case DialogKind::DeleteCloudPrompt: {
      DialogResult result;
      CDeleteCloudSafetyboxPromptDlg dialog;
      result.result = hooks.run(dialog, kNeverAbandoned);
      result.flag = dialog.deleteFiles() != 0;
      return result;
    }
    case DialogKind::ChangePassword:
      return RunChangePassword(request, hooks);
    case DialogKind::Backup:
      return RunBackup(request, hooks);
    case DialogKind::Config:
      return RunConfig(request, hooks);
    case DialogKind::ExportKey: {
      DialogResult result;
      CExportKeyDlg dialog(hooks.post);
      dialog.SetToken(&request.token);
      result.result = hooks.run(dialog, kNeverAbandoned);
      // The flag is set only when the user pressed Complete with the enable box checked, because
      // enableFlag stays 0 otherwise.
      result.flag = dialog.enableFlag() != 0;
      return result;
    }
    case DialogKind::SetTimeout: {
      DialogResult result;
      CSetTimeoutDlg dialog;
      result.result = hooks.run(dialog, kNeverAbandoned);
      result.value = dialog.minutes();
      return result;
    }
    case DialogKind::LockReminder: {
      DialogResult result;
      CContactlessUnlockNotify dialog;
      result.result = hooks.run(dialog, kNeverAbandoned);
      // flag means lock now; value carries the interval the slider showed when the reminder
      // closed.
      result.flag = dialog.lock() != 0;
      result.value = dialog.minutes();
      return result;
    }
    case DialogKind::EnableOtp: {
      DialogResult result;
      CEnableOtpUnlockDlg dialog(hooks.post);
      result.result = hooks.run(dialog, kNeverAbandoned);
      result.flag = dialog.enable() != 0;
      result.flag2 = dialog.protect() != 0;
      // flag is the enable state, flag2 the retry protection, and value the limit of 3 to 10.
      result.value = dialog.retryLimit();
      return result;
    }
    default:
      return DialogResult{};
  }
}

void ApplyCreateBoxChoices(CVDiskCreateDlg& create, const lockvane::shell::CreateBoxChoices& choices) {
  create.ResetDisks();
  for (const auto& disk : choices.disks) create.AddDisk(disk.label, disk.itemData);
  // choices.cloudStates must hold at least ten entries; each entry is narrowed to a BYTE for
  // service index 0 to 9.
  for (int i = 0; i < 10; ++i) create.SetServiceState(i, static_cast<BYTE>(choices.cloudStates[i]));
  // Comes last, after the disks and service states are all set.
  create.DisksRebuilt();
}

}  // namespace lockvane::mainapp
