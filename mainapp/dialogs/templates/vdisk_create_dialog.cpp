#include "mainapp/dialogs/templates/vdisk_create_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

namespace {

// Borderless icon buttons: four to a row, close together across, a full
// grid step apart down.
constexpr int kCloudButtonWidth = 104;
constexpr int kCloudButtonHeight = 72;
constexpr int kCloudTop = 136;
constexpr int kColumnGap = 4;
constexpr int kRowGap = 8;

Rect CloudCell(int index) {
  const int column = index % 4;
  const int row = index / 4;
  return {16 + column * (kCloudButtonWidth + kColumnGap), kCloudTop + row * (kCloudButtonHeight + kRowGap),
          kCloudButtonWidth, kCloudButtonHeight};
}

}  // namespace

// The full form shows eleven cloud buttons in rows of four below the disk
// and letter choice; the compact form ends where they begin, with OK and
// Cancel moved up into their place. The window starts full. Its width keeps
// the centred OK and Cancel (20 pixels apart) on the grid.
DialogTemplate VDiskCreateDialogTemplate() {
  DialogTemplate t{IDD_VDISK_CREATE, IDS_CREATE_CAPTION, 460, 428, {
      {IDC_CREATE_GROUP, ControlKind::GroupBox, {16, 12, 428, 68}, 0, IDS_CREATE_SELECT_DISK},
      {IDC_CREATE_DISK_COMBO, ControlKind::ComboBox, {32, 40, 396, 28}, kTabStop},
      {IDC_CREATE_LETTER_LABEL, ControlKind::Static, {16, 96, 232, 20}, 0, IDS_CREATE_LETTER_LABEL},
      {IDC_CREATE_LETTER_COMBO, ControlKind::ComboBox, {256, 92, 188, 28}, kTabStop},
  }};
  for (int i = 0; i < 9; ++i) {
    t.controls.push_back({IDC_CREATE_CLOUD_FIRST + i, ControlKind::Button, CloudCell(i), kTabStop, 0,
                          IDI_CLOUD_FIRST + 2 * i});
  }
  t.controls.push_back({IDC_CREATE_BAIDU, ControlKind::Button, CloudCell(9), kTabStop, 0, IDI_CLOUD_FIRST + 18});
  t.controls.push_back({IDC_CREATE_CUSTOMIZE, ControlKind::Button, CloudCell(10), kTabStop, IDS_CUSTOMIZE, IDI_CUSTOMIZE});
  // Centred pair, as the compact form places them too.
  t.controls.push_back({IDOK, ControlKind::DefButton, {140, 384, 80, 28}, kTabStop, IDS_OK});
  t.controls.push_back({IDCANCEL, ControlKind::Button, {240, 384, 80, 28}, kTabStop, IDS_CANCEL});
  return t;
}

}  // namespace lockvane::mainapp
