/*
 * Builds three phone templates: the QR binding form inside an etched frame, the relock reminder
 * with its interval slider, and the phone-unlock switch with its limit slider. Each places its
 * buttons 8 apart, ending 16 pixels inside the right edge, and sets its height to the last row's
 * bottom plus 16.
 */
#include "mainapp/dialogs/templates/phone_dialogs.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The QR frame leaves room for a symbol of up to 180 pixels (10 inside each
// edge); larger symbols are scaled down to it.
DialogTemplate ExportKeyDialogTemplate() {
  // The hidden QR picture sits at the frame's centre: 136 plus 100 minus 8 gives 228 across, and
  // 160 plus 100 minus 8 gives 252 down. Complete starts disabled. 412 plus 28 plus 16 gives the
  // 456 height.
  return {IDD_EXPORT_KEY, IDS_BIND_CAPTION, 464, 456, {
      {kUnaddressed, ControlKind::GroupBox, {16, 12, 432, 388}},  // etched frame
      {IDC_EXPORT_STEP1, ControlKind::Static, {32, 24, 400, 40}, kMultiline, IDS_BIND_STEP1},
      {IDC_EXPORT_CODE_LABEL, ControlKind::Static, {32, 76, 120, 20}, kBold, IDS_BINDING_CODE_LABEL},
      {IDC_EXPORT_CODE, ControlKind::Edit, {152, 72, 104, 24}, kNumber | kCenter | kTabStop | kBorder, 0, 0, 6},
      {IDC_EXPORT_GENERATE, ControlKind::Button, {272, 68, 160, 28}, kTabStop, IDS_GENERATE_QR},
      {IDC_EXPORT_STEP2, ControlKind::Static, {32, 112, 400, 36}, kMultiline, IDS_BIND_STEP2},
      {IDC_EXPORT_QR_LABEL, ControlKind::Static, {32, 160, 104, 20}, 0, IDS_QR_LABEL},
      {IDC_EXPORT_QR_FRAME, ControlKind::Static, {136, 160, 200, 200}, kBorder},
      {IDC_EXPORT_QR_PICTURE, ControlKind::Picture, {228, 252, 16, 16}, kHidden},
      {IDC_EXPORT_DOWNLOAD, ControlKind::Link, {32, 372, 240, 20}, 0, IDS_DOWNLOAD_VIEWER},
      {IDC_EXPORT_ENABLE, ControlKind::CheckBox, {16, 416, 240, 24}, kTabStop, IDS_ENABLE_PHONE_UNLOCK},
      {IDC_EXPORT_COMPLETE, ControlKind::Button, {288, 412, 160, 28}, kTabStop | kDisabled, IDS_COMPLETE_BINDING},
  }};
}

// No OK or Cancel: only the two buttons and the count-down end it.
DialogTemplate LockReminderDialogTemplate() {
  // The interval static and the lock button get no text id from the template. The slider ends at
  // 440, under the text's right edge.
  return {IDD_LOCK_REMINDER, IDS_REMINDER_CAPTION, 456, 228, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_APP},
      {IDC_REMINDER_TEXT, ControlKind::Static, {64, 16, 376, 72}, kMultiline, IDS_REMINDER_TEXT},
      {IDC_REMINDER_INTERVAL, ControlKind::Static, {64, 100, 376, 20}},
      {IDC_REMINDER_SLIDER, ControlKind::Slider, {56, 120, 384, 32}, kTabStop},
      {kUnaddressed, ControlKind::Static, {16, 168, 424, 2}, kBorder},  // etched line
      {IDC_REMINDER_CONTINUE, ControlKind::Button, {152, 184, 112, 28}, kTabStop, IDS_CONTINUE},
      {IDC_REMINDER_LOCK, ControlKind::Button, {272, 184, 168, 28}, kTabStop},
  }};
}

DialogTemplate EnableOtpDialogTemplate() {
  // Uses the same caption id as the PIN prompt. The limit box has no text id, and its slider is
  // indented 16 under it inside the frame, which ends at 136.
  return {IDD_ENABLE_OTP, IDS_PIN_CAPTION, 400, 220, {
      {kUnaddressed, ControlKind::GroupBox, {16, 12, 368, 124}},  // etched frame
      {IDC_OTP_ENABLE, ControlKind::CheckBox, {32, 24, 336, 24}, kTabStop, IDS_ENABLE},
      {IDC_OTP_LIMIT, ControlKind::CheckBox, {32, 56, 336, 24}, kTabStop},
      {IDC_OTP_SLIDER, ControlKind::Slider, {48, 88, 320, 32}, kTabStop},
      {IDC_OTP_DOWNLOAD, ControlKind::Link, {16, 152, 240, 20}, 0, IDS_DOWNLOAD_VIEWER},
      {IDOK, ControlKind::DefButton, {216, 176, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {304, 176, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
