/*
 * Builds the backup dialog's template in two groups. The path group holds the read-only path, the
 * browse button, the Advanced check box, OK and Cancel. The password group holds the
 * master-password check box and three edits, for the password, its confirmation and the hint, each
 * limited to 32 characters.
 */
#include "mainapp/dialogs/templates/backup_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The path group holds the dialog's own buttons: the compact dialog ends 10
// pixels below it and still offers OK, Cancel and "Advanced".
DialogTemplate BackupDialogTemplate() {
  // The path group ends at y 124, so the compact window is 134 high. The full height of 316 holds
  // the password group down to 300, whose rows sit on a 32-pixel pitch at 200, 232 and 264, with
  // marks beside the first two.
  return {IDD_BACKUP, IDS_BACKUP_CAPTION, 480, 316, {
      {IDC_BACKUP_PATH_GROUP, ControlKind::GroupBox, {16, 12, 448, 112}, 0, IDS_BACKUP_PATH_GROUP},
      {IDC_BACKUP_PATH_EDIT, ControlKind::Edit, {32, 40, 368, 24}, kReadOnly | kTabStop | kBorder},
      {IDC_BACKUP_BROWSE, ControlKind::Button, {408, 36, 40, 28}, kTabStop, 0},
      {IDC_BACKUP_ADVANCED, ControlKind::CheckBox, {32, 84, 184, 24}, kTabStop, IDS_ADVANCED},
      {IDOK, ControlKind::DefButton, {280, 80, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {368, 80, 80, 28}, kTabStop, IDS_CANCEL},
      {IDC_BACKUP_PASSWORD_GROUP, ControlKind::GroupBox, {16, 140, 448, 160}, 0, IDS_BACKUP_PASSWORD_GROUP},
      {IDC_BACKUP_USE_MASTER, ControlKind::CheckBox, {32, 168, 416, 24}, kTabStop, IDS_USE_MASTER_PASSWORD},
      {IDC_BACKUP_PASSWORD_LABEL, ControlKind::Static, {32, 204, 104, 20}, 0, IDS_BACKUP_PASSWORD_LABEL},
      {IDC_BACKUP_PASSWORD_EDIT, ControlKind::Edit, {136, 200, 288, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_BACKUP_PASSWORD_MARK, ControlKind::Static, {432, 204, 16, 20}},
      {IDC_BACKUP_CONFIRM_LABEL, ControlKind::Static, {32, 236, 104, 20}, 0, IDS_BACKUP_CONFIRM_LABEL},
      {IDC_BACKUP_CONFIRM_EDIT, ControlKind::Edit, {136, 232, 288, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_BACKUP_CONFIRM_MARK, ControlKind::Static, {432, 236, 16, 20}},
      {IDC_BACKUP_HINT_LABEL, ControlKind::Static, {32, 268, 104, 20}, 0, IDS_BACKUP_HINT_LABEL},
      {IDC_BACKUP_HINT_EDIT, ControlKind::Edit, {136, 264, 288, 24}, kTabStop | kBorder, 0, 0, 32},
  }};
}

}  // namespace lockvane::mainapp
