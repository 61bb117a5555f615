/*
 * Builds the key set-up template: the icon and notice on top, three label and edit rows under an
 * etched line, and OK and Cancel at the bottom right under a second line. It takes IDI_HINT from
 * the password dialog's header and its texts from the shared string ids.
 */
#include "mainapp/dialogs/templates/key_setup_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The notice has room for five lines: the longer of its two texts wraps to
// four at this width.
DialogTemplate KeySetupDialogTemplate() {
  // Rows step by 32 from y 136, each label 4 pixels below its edit. The hidden hint button covers
  // the first mark's spot at x 424. OK and Cancel end at 456, 16 inside the 472 width, and 252
  // plus 28 plus 16 gives the 296 height.
  return {IDD_KEY_SETUP, IDS_SETUP_CAPTION, 472, 296, {
      {IDC_SETUP_ICON, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_LOCKVANE},
      {IDC_SETUP_NOTICE, ControlKind::Static, {64, 16, 392, 96}, kMultiline, IDS_SETUP_FRESH_NOTICE},
      {kUnaddressed, ControlKind::Static, {16, 120, 440, 2}, kBorder},  // etched line
      {IDC_SETUP_LABEL1, ControlKind::Static, {64, 140, 88, 20}, 0, IDS_NEW_PASSWORD_LABEL},
      {IDC_SETUP_PASSWORD, ControlKind::Edit, {152, 136, 264, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_SETUP_MARK1, ControlKind::Static, {424, 140, 16, 20}, kBold, 0},
      {IDC_SETUP_HINT_BUTTON, ControlKind::Button, {424, 136, 32, 24}, kHidden | kTabStop, 0, IDI_HINT},
      {IDC_SETUP_LABEL2, ControlKind::Static, {64, 172, 88, 20}, 0, IDS_CONFIRM_LABEL},
      {IDC_SETUP_CONFIRM, ControlKind::Edit, {152, 168, 264, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_SETUP_MARK2, ControlKind::Static, {424, 172, 16, 20}, kBold, 0},
      {IDC_SETUP_LABEL3, ControlKind::Static, {64, 204, 88, 20}, 0, IDS_NEW_HINT_LABEL},
      {IDC_SETUP_HINT, ControlKind::Edit, {152, 200, 264, 24}, kTabStop | kBorder, 0, 0, 32},
      {kUnaddressed, ControlKind::Static, {16, 240, 440, 2}, kBorder},  // etched line
      {IDOK, ControlKind::DefButton, {288, 252, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {376, 252, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
