/*
 * Registers every template the main program builds with lockvane::mfc::RegisterDialogTemplate, all
 * in a single function. Each builder returns a fresh DialogTemplate by value, which is handed
 * straight to registration, so this function keeps no copy of it. A new dialog needs both its
 * template header included above and a call in RegisterMainProgramDialogs.
 */
#include "mainapp/dialogs/templates/dialog_templates.h"

#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/phone_dialogs.h"
#include "mainapp/dialogs/templates/symantec_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"

namespace lockvane::mainapp {

// Registers 27 templates, one per call, each built on the spot by its builder.
void RegisterMainProgramDialogs() {
  using lockvane::mfc::RegisterDialogTemplate;
  RegisterDialogTemplate(PasswordDialogTemplate());
  RegisterDialogTemplate(OtpUnlockDialogTemplate());
  RegisterDialogTemplate(KeySetupDialogTemplate());
  RegisterDialogTemplate(WelcomeDialogTemplate());
  RegisterDialogTemplate(VDiskCreateDialogTemplate());
  RegisterDialogTemplate(DeleteCloudPromptDialogTemplate());
  RegisterDialogTemplate(SymantecDialogTemplate());
  RegisterDialogTemplate(UnmountRetryDialogTemplate());
  RegisterDialogTemplate(AboutDialogTemplate());
  RegisterDialogTemplate(GetAppDialogTemplate());
  RegisterDialogTemplate(InitialTipTemplate());
  RegisterDialogTemplate(TemporaryUnlockTipTemplate());
  RegisterDialogTemplate(RemovableTipTemplate());
  RegisterDialogTemplate(NotifyMessageTemplate());
  RegisterDialogTemplate(FolderBrowserTemplate());
  RegisterDialogTemplate(SelectSyncFolderTemplate());
  RegisterDialogTemplate(UserCloudBoxTemplate());
  RegisterDialogTemplate(CheckUpdateTemplate());
  RegisterDialogTemplate(ChangePasswordDialogTemplate());
  RegisterDialogTemplate(BackupDialogTemplate());
  RegisterDialogTemplate(ConfigDialogTemplate());
  // The options window's pages are registered as templates of their own, beside the window's
  // template registered just before.
  RegisterDialogTemplate(ConfigGeneralPageTemplate());
  RegisterDialogTemplate(ConfigAdvancedPageTemplate());
  // Shares its caption string with the advanced page's interval label.
  RegisterDialogTemplate(SetTimeoutDialogTemplate());
  RegisterDialogTemplate(ExportKeyDialogTemplate());
  RegisterDialogTemplate(LockReminderDialogTemplate());
  RegisterDialogTemplate(EnableOtpDialogTemplate());
}

}  // namespace lockvane::mainapp
