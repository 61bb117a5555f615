/*
 * Builds the restore page's template. Its upper part matches the rescue page: the same rectangles
 * and text numbers for the backup group, the password and the hint rows.
 */
#include "advtool/dialogs/templates/restore_token_dialog.h"

#include "platform/ui/message_box.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

// The backup file on top, then the password and the target key; OK alone at
// the bottom (Esc and the close box cancel).
DialogTemplate RestoreTokenDialogTemplate() {
  // There are 13 controls with no Cancel button, so the dialog is only 352 high. The key group
  // ends at 116 + 180 = 296, and OK sits 12 lower at 308 and ends at 336, leaving a 16-pixel
  // bottom margin like the sides.
  return {IDD_RESTORE_TOKEN, 2016, 560, 352, {
      {IDC_RT_BACKUP_GROUP, ControlKind::GroupBox, {16, 12, 528, 96}, 0, 2001},
      {IDC_RT_BACKUP_PATH, ControlKind::Edit, {32, 40, 448, 24}, kTabStop, 0},
      {IDC_RT_BROWSE, ControlKind::Button, {488, 38, 40, 28}, kTabStop, 0},
      {IDC_RT_BACKUP_INFO, ControlKind::Static, {32, 76, 496, 20}, kHidden, 0},
      {IDC_RT_KEY_GROUP, ControlKind::GroupBox, {16, 116, 528, 180}, 0, 0},
      {IDC_RT_PASSWORD_LABEL, ControlKind::Static, {32, 148, 120, 20}, 0, 2003},
      {IDC_RT_PASSWORD, ControlKind::Edit, {160, 144, 320, 24}, kTabStop | kPassword, 0, 0, 32},
      {IDC_RT_SHOW_HINT, ControlKind::Button, {488, 142, 40, 28}, kTabStop, 0},
      {IDC_RT_HINT_LABEL, ControlKind::Static, {32, 184, 120, 20}, kHidden, 2004},
      {IDC_RT_HINT, ControlKind::Edit, {160, 180, 368, 24}, kHidden | kReadOnly, 0},
      {IDC_RT_KEY_LABEL, ControlKind::Static, {32, 220, 496, 20}, 0, 2005},
      {IDC_RT_KEYS, ControlKind::ComboBox, {32, 248, 296, 28}, kTabStop, 0},
      {IDOK, ControlKind::DefButton, {456, 308, 88, 28}, kTabStop, 2051},
  }};
}

}  // namespace lockvane::advtool
