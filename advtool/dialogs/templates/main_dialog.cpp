#include "advtool/dialogs/templates/main_dialog.h"

#include "platform/ui/message_box.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

namespace {

// One tool a row: its icon button, a bold title and a grey description
// that wraps to three lines, inside a frame of its own.
void row(std::vector<ControlTemplate>& controls, int top, int button, int title, int titleText, int text,
         int textText) {
  controls.push_back({0xFFFF, ControlKind::GroupBox, {16, top, 528, 108}, 0, 0});
  controls.push_back({button, ControlKind::Button, {32, top + 22, 72, 72}, kTabStop, 0});
  controls.push_back({title, ControlKind::Static, {120, top + 20, 408, 22}, kBold, titleText});
  controls.push_back({text, ControlKind::Static, {120, top + 46, 408, 56}, kMultiline, textText});
}

}  // namespace

DialogTemplate MainDialogTemplate() {
  DialogTemplate t{IDD_ADVANCED_TOOL, 2000, 560, 424, {}};
  // Tab visits the three buttons in row order, then Exit.
  row(t.controls, 12, IDC_MAKE_BACKUP_KEY, IDC_BACKUP_TITLE, 2016, IDC_BACKUP_TEXT, 2037);
  row(t.controls, 132, IDC_FORMAT_KEY, IDC_FORMAT_TITLE, 2018, IDC_FORMAT_TEXT, 2039);
  row(t.controls, 252, IDC_RECOVERY_TOOL, IDC_RECOVERY_TITLE, 2017, IDC_RECOVERY_TEXT, 2038);
  t.controls.push_back({IDCANCEL, ControlKind::Button, {456, 380, 88, 28}, kTabStop, 2019});
  return t;
}

}  // namespace lockvane::advtool
