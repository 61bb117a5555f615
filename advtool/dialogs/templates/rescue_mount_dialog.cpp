/*
 * Builds the rescue page's template as one fixed list of controls, each with its rectangle in
 * pixels, its style flags and its text number, for RegisterAdvancedToolDialogs to register.
 */
#include "advtool/dialogs/templates/rescue_mount_dialog.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

// Three groups stacked: the backup file, opening a box with its password,
// and decrypting one cloud file. Labels sit 4 pixels below the top of the
// edit they name; Tab follows the order of the rows.
DialogTemplate RescueMountDialogTemplate() {
  // Rectangles are {x, y, width, height} in a 560 by 512 dialog. Each group runs from 16 to 544
  // across, and the groups stack with 8-pixel gaps: the backup group ends at 12 + 96 = 108 and the
  // open group starts at 116, and the cloud group ends at 320 + 176 = 496, leaving 16 below. The
  // browse buttons and Unmount end at x 528. The info line, the hint and its label start hidden,
  // and Mount and Unmount start disabled, so nothing here shows or enables them.
  return {IDD_RESCUE_MOUNT, 2017, 560, 512, {
      {IDC_RM_BACKUP_GROUP, ControlKind::GroupBox, {16, 12, 528, 96}, 0, 2001},
      {IDC_RM_BACKUP_PATH, ControlKind::Edit, {32, 40, 448, 24}, kTabStop, 0},
      {IDC_RM_BROWSE_BACKUP, ControlKind::Button, {488, 38, 40, 28}, kTabStop, 0},
      {IDC_RM_BACKUP_INFO, ControlKind::Static, {32, 76, 496, 20}, kHidden, 0},
      {IDC_RM_OPEN_GROUP, ControlKind::GroupBox, {16, 116, 528, 196}, 0, 2053},
      {IDC_RM_PASSWORD_LABEL, ControlKind::Static, {32, 148, 120, 20}, 0, 2003},
      {IDC_RM_PASSWORD, ControlKind::Edit, {160, 144, 320, 24}, kTabStop | kPassword, 0, 0, 32},
      {IDC_RM_SHOW_HINT, ControlKind::Button, {488, 142, 40, 28}, kTabStop, 0},
      {IDC_RM_HINT_LABEL, ControlKind::Static, {32, 184, 120, 20}, kHidden, 2004},
      {IDC_RM_HINT, ControlKind::Edit, {160, 180, 368, 24}, kHidden | kReadOnly, 0},
      {IDC_RM_BOX_LABEL, ControlKind::Static, {32, 220, 496, 20}, 0, 2033},
      {IDC_RM_BOXES, ControlKind::ComboBox, {32, 248, 232, 28}, kTabStop, 0},
      {IDC_RM_MOUNT, ControlKind::Button, {296, 240, 108, 60}, kTabStop | kDisabled, 2035, 150},
      {IDC_RM_UNMOUNT, ControlKind::Button, {420, 240, 108, 60}, kTabStop | kDisabled, 2036, 153},
      {IDC_RM_CLOUD_GROUP, ControlKind::GroupBox, {16, 320, 528, 176}, 0, 2054},
      {IDC_RM_SOURCE_LABEL, ControlKind::Static, {32, 348, 496, 20}, 0, 2055},
      {IDC_RM_SOURCE, ControlKind::Edit, {32, 372, 448, 24}, kTabStop, 0},
      {IDC_RM_BROWSE_SOURCE, ControlKind::Button, {488, 370, 40, 28}, kTabStop, 0},
      {IDC_RM_DESTINATION_LABEL, ControlKind::Static, {32, 404, 496, 20}, 0, 2056},
      {IDC_RM_DESTINATION, ControlKind::Edit, {32, 428, 448, 24}, kTabStop | kReadOnly, 0},
      {IDC_RM_BROWSE_DESTINATION, ControlKind::Button, {488, 426, 40, 28}, kTabStop, 0},
      {IDC_RM_DECRYPT, ControlKind::Button, {392, 460, 136, 28}, kTabStop, 2057},
  }};
}

}  // namespace lockvane::advtool
