/*
 * Builds the password prompt: a password row with the hint button beside it and, hidden below it,
 * a read-only hint row.
 */
#include "mainapp/dialogs/templates/password_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

DialogTemplate PasswordDialogTemplate() {
  // The edit ends at 344, so the 32-wide hint button fits 8 pixels further on and ends at 384,
  // like OK and Cancel. 104 plus 28 plus the 16 margin gives the 148 height.
  return {IDD_PASSWORD, IDS_PASSWORD_CAPTION, 400, 148, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_PASSWORD},
      {IDC_PASSWORD_LABEL, ControlKind::Static, {64, 24, 96, 20}, 0, IDS_PASSWORD_LABEL},
      {IDC_PASSWORD_EDIT, ControlKind::Edit, {160, 20, 184, 24}, kPassword | kTabStop | kBorder, 0, 0, 32},
      {IDC_HINT_BUTTON, ControlKind::Button, {352, 20, 32, 24}, kTabStop, 0, IDI_HINT},
      {IDC_PASSWORD_HINT_LABEL, ControlKind::Static, {64, 56, 96, 20}, kHidden, IDS_HINT_LABEL},
      {IDC_PASSWORD_HINT_EDIT, ControlKind::Edit, {160, 52, 184, 24}, kHidden | kReadOnly | kBorder},
      {kUnaddressed, ControlKind::Static, {16, 92, 368, 2}, kBorder},  // etched line
      {IDOK, ControlKind::DefButton, {216, 104, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {304, 104, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
