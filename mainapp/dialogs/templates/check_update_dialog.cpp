#include "mainapp/dialogs/templates/check_update_dialog.h"

#include "mainapp/dialogs/templates/layout.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The program's icon and the text, the close button in the corner; the
// animation, the Download button and the progress bar share the bottom row
// (only one of them shows at a time).
DialogTemplate CheckUpdateTemplate() {
  return {IDD_CHECK_UPDATE, 0, 340, 124, {
      {kUnaddressed, ControlKind::Picture, {12, 12, 32, 32}, 0, 0, IDI_UPDATE_APP},
      {IDC_UPDATE_TEXT, ControlKind::Static, {52, 12, 256, 56}, kMultiline},
      {IDC_UPDATE_CLOSE, ControlKind::Button, {314, 6, 20, 20}, kTabStop, 0, IDI_UPDATE_CLOSE},
      {IDC_UPDATE_ANIMATION, ControlKind::Custom, {145, 70, 50, 50}, kHidden, 0, kUpdateGif},
      {IDC_UPDATE_DOWNLOAD, ControlKind::Button, {204, 84, 120, 28}, kHidden | kTabStop, 0, IDI_UPDATE_DOWNLOAD},
      {IDC_UPDATE_PROGRESS, ControlKind::Progress, {16, 90, 308, 16}, kHidden},
  }, kTopMost | kPopup | kToolWindow};
}

}  // namespace lockvane::mainapp
