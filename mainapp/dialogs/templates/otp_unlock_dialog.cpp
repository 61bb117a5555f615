/*
 * Builds the unlock PIN prompt. It shares IDC_HINT_BUTTON with the password prompt, which is why
 * that header is included.
 */
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

DialogTemplate OtpUnlockDialogTemplate() {
  // The tries, wait, spare and hint-button controls all start hidden on the same row at y 52 and
  // overlap one another, so code shows the one it needs. The buttons end at 384, 16 inside the 400
  // width, and 96 plus 28 plus 16 gives the 140 height.
  return {IDD_OTP_UNLOCK, IDS_PIN_CAPTION, 400, 140, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_PHONE},
      {IDC_PIN_LABEL, ControlKind::Static, {64, 24, 96, 20}, 0, IDS_PIN_LABEL},
      {IDC_PIN_EDIT, ControlKind::Edit, {160, 20, 224, 24}, kPassword | kCenter | kTabStop | kBorder, 0, 0, 32},
      {IDC_PIN_TRIES, ControlKind::Static, {160, 52, 224, 20}, kHidden, IDS_PIN_TRIES_LEFT},
      {IDC_PIN_WAIT, ControlKind::Static, {64, 52, 320, 20}, kHidden},
      {IDC_PIN_SPARE1, ControlKind::Static, {64, 52, 88, 16}, kHidden},
      {IDC_PIN_SPARE2, ControlKind::Static, {64, 52, 88, 16}, kHidden},
      {IDC_HINT_BUTTON, ControlKind::Button, {352, 52, 32, 24}, kHidden},
      {kUnaddressed, ControlKind::Static, {16, 84, 368, 2}, kBorder},  // etched line
      {IDOK, ControlKind::DefButton, {216, 96, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {304, 96, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
