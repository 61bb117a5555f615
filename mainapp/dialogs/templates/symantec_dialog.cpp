/*
 * Builds the warning template: the wrapped text, the never-again box and a lone OK.
 */
#include "mainapp/dialogs/templates/symantec_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The warning wraps to three lines at this width.
DialogTemplate SymantecDialogTemplate() {
  // The caption id is 0; the header holds the title text as a constant. OK ends at 416, 16 inside
  // the 432 width, and 120 plus 28 plus 16 gives 164.
  return {IDD_SYMANTEC, 0, 432, 164, {
      {IDC_SYMANTEC_TEXT, ControlKind::Static, {16, 16, 400, 64}, kMultiline, IDS_SYMANTEC_WARNING},
      {IDC_SYMANTEC_NEVER_AGAIN, ControlKind::CheckBox, {16, 88, 400, 20}, kTabStop, IDS_DONT_SHOW_AGAIN},
      {IDOK, ControlKind::DefButton, {336, 120, 80, 28}, kTabStop, IDS_OK},
  }};
}

}  // namespace lockvane::mainapp
