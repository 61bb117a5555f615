/*
 * Builds the three tip templates. Each is a frameless tool-window pop-up with a picture or
 * animation, the text, a don't-show box and one default button along the bottom row.
 */
#include "mainapp/dialogs/templates/tip_dialogs.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

namespace {
// One style serves all three tips, so a change here changes each of them.
constexpr unsigned kTipWindow = kPopup | kToolWindow;
}

// An arrow icon on the left, the text beside it, the box and OK below.
DialogTemplate InitialTipTemplate() {
  // The checkbox spans 16 to 260 and OK spans 268 to 340, 16 inside the 356 width. 68 plus 28 plus
  // 16 gives 112.
  return {IDD_INITIAL_TIP, 0, 356, 112, {
      {IDC_INITIAL_TIP_PICTURE, ControlKind::Picture, {16, 16, 24, 24}, 0, 0, IDI_TIP_NEXT},
      {IDC_INITIAL_TIP_TEXT, ControlKind::Static, {48, 16, 292, 40}, kMultiline, IDS_INITIAL_TIP},
      {IDC_INITIAL_TIP_CHECK, ControlKind::CheckBox, {16, 68, 244, 28}, kTabStop, IDS_TIP_DONT_SHOW},
      {IDOK, ControlKind::DefButton, {268, 68, 72, 28}, kTabStop, IDS_OK},
  }, kTipWindow};
}

DialogTemplate TemporaryUnlockTipTemplate() {
  // The text is 60 high, 20 more than the first tip's. So the bottom row moves from 68 to 84, and
  // the height from 112 to 128.
  return {IDD_TEMP_UNLOCK_TIP, 0, 356, 128, {
      {IDC_TEMP_UNLOCK_TIP_PICTURE, ControlKind::Picture, {16, 16, 24, 24}, 0, 0, IDI_TIP_PREVIOUS},
      {IDC_TEMP_UNLOCK_TIP_TEXT, ControlKind::Static, {48, 12, 292, 60}, kMultiline, IDS_TEMP_UNLOCK_TIP},
      {IDC_TEMP_UNLOCK_TIP_CHECK, ControlKind::CheckBox, {16, 84, 244, 28}, kTabStop, IDS_TIP_DONT_SHOW},
      {IDOK, ControlKind::DefButton, {268, 84, 72, 28}, kTabStop, IDS_OK},
  }, kTipWindow};
}

// The animation across the top, the text under it, the box and the button.
DialogTemplate RemovableTipTemplate() {
  // The animation is a custom control whose image value is kRemovableTipGif. The button is 100
  // wide and ends at 356, 16 inside the 372 width.
  return {IDD_REMOVABLE_TIP, 0, 372, 268, {
      {IDC_REMOVABLE_TIP_ANIMATION, ControlKind::Custom, {16, 16, 340, 130}, 0, 0, kRemovableTipGif},
      {IDC_REMOVABLE_TIP_TEXT, ControlKind::Static, {16, 156, 340, 56}, kMultiline, IDS_REMOVABLE_TIP},
      {IDC_REMOVABLE_TIP_CHECK, ControlKind::CheckBox, {16, 224, 232, 28}, kTabStop, IDS_TIP_DONT_SHOW},
      {IDOK, ControlKind::DefButton, {256, 224, 100, 28}, kTabStop, IDS_I_UNDERSTAND},
  }, kTipWindow};
}

}  // namespace lockvane::mainapp
