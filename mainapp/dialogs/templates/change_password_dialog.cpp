/*
 * Builds the change-password template: the new password, its confirmation and the hint in one
 * group, then a check box to write a backup file, then OK and Cancel.
 */
#include "mainapp/dialogs/templates/change_password_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

DialogTemplate ChangePasswordDialogTemplate() {
  // The rows sit at y 40, 72 and 104 and use 32-character edits. The group ends at 148, the check
  // box spans 156 to 180 and the buttons 192 to 220, leaving 16 pixels above the bottom at 236.
  return {IDD_CHANGE_PASSWORD, IDS_CHANGE_PASSWORD_CAPTION, 400, 236, {
      {IDC_CHANGE_GROUP, ControlKind::GroupBox, {16, 12, 368, 136}, 0, IDS_RESET_PASSWORD_GROUP},
      {IDC_CHANGE_NEW_LABEL, ControlKind::Static, {32, 44, 96, 20}, 0, IDS_NEW_PASSWORD_LABEL},
      {IDC_CHANGE_NEW_EDIT, ControlKind::Edit, {128, 40, 216, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_CHANGE_NEW_MARK, ControlKind::Static, {352, 44, 16, 20}},
      {IDC_CHANGE_CONFIRM_LABEL, ControlKind::Static, {32, 76, 96, 20}, 0, IDS_CONFIRM_LABEL},
      {IDC_CHANGE_CONFIRM_EDIT, ControlKind::Edit, {128, 72, 216, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_CHANGE_CONFIRM_MARK, ControlKind::Static, {352, 76, 16, 20}},
      {IDC_CHANGE_HINT_LABEL, ControlKind::Static, {32, 108, 96, 20}, 0, IDS_NEW_HINT_LABEL},
      {IDC_CHANGE_HINT_EDIT, ControlKind::Edit, {128, 104, 216, 24}, kTabStop | kBorder, 0, 0, 32},
      {IDC_CHANGE_BACKUP_CHECK, ControlKind::CheckBox, {16, 156, 368, 24}, kTabStop, IDS_CREATE_BACKUP_FILE},
      {IDOK, ControlKind::DefButton, {216, 192, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {304, 192, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
