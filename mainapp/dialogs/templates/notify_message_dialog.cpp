#include "mainapp/dialogs/templates/notify_message_dialog.h"

#include "mainapp/dialogs/templates/layout.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The program's icon on the left, the text beside it, the close button in
// the top-right corner and the paging row along the bottom.
DialogTemplate NotifyMessageTemplate() {
  return {IDD_NOTIFY_MESSAGE, 0, 300, 100, {
      {kUnaddressed, ControlKind::Picture, {12, 12, 32, 32}, 0, 0, IDI_NOTIFY_APP},
      {IDC_NOTIFY_TEXT, ControlKind::Static, {52, 12, 216, 52}, kMultiline},
      {IDC_NOTIFY_CLOSE, ControlKind::Button, {274, 6, 20, 20}, 0, 0, IDI_NOTIFY_CLOSE},
      {IDC_NOTIFY_PREVIOUS, ControlKind::Button, {196, 70, 22, 22}, kHidden, 0, IDI_NOTIFY_PREVIOUS},
      {IDC_NOTIFY_PAGE, ControlKind::Static, {218, 72, 52, 20}, kCenter | kHidden},
      {IDC_NOTIFY_NEXT, ControlKind::Button, {270, 70, 22, 22}, kHidden, 0, IDI_NOTIFY_NEXT},
  }, kTopMost | kPopup | kToolWindow};
}

}  // namespace lockvane::mainapp
