#include "mainapp/dialogs/templates/notify_message_dialog.h"

#include "mainapp/dialogs/templates/layout.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The program's icon on the left, the text beside it, the close button in
// the top-right corner and the paging row along the bottom. The text holds
// five lines: the longest reports (a lock that failed, a cloud box's place
// with a user's name of 32 letters) in every language.
DialogTemplate NotifyMessageTemplate() {
  return {IDD_NOTIFY_MESSAGE, 0, 360, 132, {
      {kUnaddressed, ControlKind::Picture, {12, 12, 32, 32}, 0, 0, IDI_NOTIFY_APP},
      {IDC_NOTIFY_TEXT, ControlKind::Static, {52, 12, 278, 86}, kMultiline},
      {IDC_NOTIFY_CLOSE, ControlKind::Button, {334, 6, 20, 20}, 0, 0, IDI_NOTIFY_CLOSE},
      {IDC_NOTIFY_PREVIOUS, ControlKind::Button, {254, 101, 24, 24}, kHidden, 0, IDI_NOTIFY_PREVIOUS},
      {IDC_NOTIFY_PAGE, ControlKind::Static, {278, 104, 52, 20}, kCenter | kHidden},
      {IDC_NOTIFY_NEXT, ControlKind::Button, {330, 101, 24, 24}, kHidden, 0, IDI_NOTIFY_NEXT},
  }, kTopMost | kPopup | kToolWindow};
}

}  // namespace lockvane::mainapp
