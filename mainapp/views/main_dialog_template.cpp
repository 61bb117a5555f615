/*
 * Registers the console window's template: a kMainDialogWidth by kMainDialogHeight dialog whose
 * entries give each control's id, kind, rectangle, style flags and starting text. MainWindowView
 * builds its window from this template, swaps in its own factories for many of these ids, and
 * colours every control placed above y 64 as part of the header band. The relock countdown, the
 * refresh link and the busy text start hidden.
 */
#include "mainapp/views/main_dialog_template.h"

#include "mainapp/shell/shell_ids.h"
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;
using namespace lockvane::shell;

namespace {

// Used for controls nothing looks up. LogicDialogView skips this id when choosing factories, and
// MainWindowView picks header controls out by it.
constexpr int kUnaddressed = 0xFFFF;
// Texts the template starts with; the shell loads them again in the current
// language (RefreshStateUi).
constexpr int IDS_TITLE = 3001;
constexpr int IDS_DRIVE_TYPE = 3012;
constexpr int IDS_FREE_SPACE = 3013;
constexpr int IDS_SAFETYBOX = 3014;
constexpr int IDS_STATUS = 3015;
constexpr int IDS_MAX_SPACE = 3019;
constexpr int IDS_DELETE = 3102;
constexpr int IDS_OPEN = 3104;
constexpr int IDS_LOCK = 3106;
constexpr int IDS_LETTER = 3184;
constexpr int IDS_REFRESH = 3202;
constexpr int IDS_OPEN_WHEN_UNLOCKED = 3219;
constexpr int IDS_CONSOLE = 3004;

// The panel: labels in one column, values in the next, on 26-pixel rows.
constexpr int kLabelX = 352, kLabelW = 160, kValueX = 520, kValueW = 168, kRowH = 22;

}  // namespace

// The list frame at (16, 80), 304 by 356, holds the list one pixel in on every side at (17, 81),
// 302 by 354, leaving a one-pixel ring for the frame's painted outline. Panel rows start 26 apart
// (200, 226, 252) and are 22 high. The letter combo, at y 279 and 28 high, centres on 293 just
// like its label at 282 and 22 high. Header buttons are 40 wide at 48-pixel steps from 468 to 660,
// so the last ends at 700.
void RegisterMainDialogTemplate() {
  RegisterDialogTemplate({kMainTemplate, IDS_CONSOLE, kMainDialogWidth, kMainDialogHeight, {
      // Header: the program's mark and name, the relock countdown, the window commands.
      {kUnaddressed, ControlKind::Picture, {16, 8, 48, 48}, 0, 0, 128},
      {kUnaddressed, ControlKind::Static, {72, 12, 360, 26}, kBold | kLarge, IDS_TITLE},
      {IDC_REMAINTIME_STATIC, ControlKind::Static, {72, 38, 360, 20}, kHidden},
      {IDC_CREATE, ControlKind::Button, {468, 12, 40, 40}, kTabStop},
      {IDC_OPTIONS, ControlKind::Button, {516, 12, 40, 40}, kTabStop},
      {IDC_EJECT, ControlKind::Button, {564, 12, 40, 40}, kTabStop},
      {IDC_ABOUT, ControlKind::Button, {612, 12, 40, 40}, kTabStop},
      {IDC_HIDE, ControlKind::Button, {660, 12, 40, 40}, kTabStop},
      // The list of drives and boxes inside its frame.
      {IDC_LIST_FRAME, ControlKind::Custom, {16, 80, 304, 356}, kBorder},
      {IDC_BOX_LIST, ControlKind::IconListBox, {17, 81, 302, 354}, kTabStop},
      {IDC_TEXT_REFRESH, ControlKind::Link, {16, 452, 200, 22}, kHidden | kUnderline, IDS_REFRESH},
      // The information panel.
      {IDC_TEXT_DRIVE_TITLE, ControlKind::Static, {kLabelX, 96, 336, 28}, kBold | kLarge},
      {IDC_TEXT_DRIVE_TYPE, ControlKind::Static, {kLabelX, 130, kLabelW, kRowH}, 0, IDS_DRIVE_TYPE},
      {IDC_TEXT_DRIVE_TYPE2, ControlKind::Static, {kValueX, 130, kValueW, kRowH}},
      {IDC_TEXT_VDISK_TITLE, ControlKind::Static, {kLabelX, 172, 336, kRowH}, kBold, IDS_SAFETYBOX},
      {IDC_TEXT_VDISK_STATUS, ControlKind::Static, {kLabelX, 200, kLabelW, kRowH}, 0, IDS_STATUS},
      {IDC_TEXT_VDISK_STATUS2, ControlKind::Static, {kValueX, 200, kValueW, kRowH}},
      {IDC_TEXT_VDISK_MAX_SPACE, ControlKind::Static, {kLabelX, 226, kLabelW, kRowH}, 0, IDS_MAX_SPACE},
      {IDC_TEXT_VDISK_MAX_SPACE2, ControlKind::Static, {kValueX, 226, kValueW, kRowH}},
      {IDC_TEXT_VDISK_FREE_SPACE, ControlKind::Static, {kLabelX, 252, kLabelW, kRowH}, 0, IDS_FREE_SPACE},
      {IDC_TEXT_VDISK_FREE_SPACE2, ControlKind::Static, {kValueX, 252, kValueW, kRowH}},
      {IDC_TEXT_VDISK_ASSIGN_DRIVELTR, ControlKind::Static, {kLabelX, 282, kLabelW, kRowH}, 0, IDS_LETTER},
      {IDC_LETTER_COMBO, ControlKind::ComboBox, {kValueX, 279, 96, 28}, kTabStop},
      {IDC_TEXT_VDISK_AUTOMOUNT_CHECK, ControlKind::Static, {kLabelX, 312, kLabelW, kRowH}, 0, IDS_OPEN_WHEN_UNLOCKED},
      {IDC_AUTOMOUNT_CHECK, ControlKind::CheckBox, {kValueX, 312, 24, kRowH}, kTabStop},
      // Box commands: icon above caption.
      {IDC_OPEN, ControlKind::Button, {432, 354, 80, 72}, kTabStop, IDS_OPEN},
      {IDC_LOCK, ControlKind::Button, {520, 354, 80, 72}, kTabStop, IDS_LOCK},
      {IDC_DELETE, ControlKind::Button, {608, 354, 80, 72}, kTabStop, IDS_DELETE},
      // Busy: the animation and its text under the panel.
      {IDC_BUSY_ANIMATION, ControlKind::Custom, {336, 444, 50, 50}},
      {IDC_TEXT_VDISK_BUSY_STATIC, ControlKind::Static, {394, 458, 310, 22}, kHidden},
  }, kDragByClient});
}

}  // namespace lockvane::mainapp
