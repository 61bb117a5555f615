#pragma once
// Template 2810: the phone-code (unlock PIN) prompt.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_OTP_UNLOCK = 2810;
constexpr int IDC_PIN_LABEL = 2811;
constexpr int IDC_PIN_EDIT = 2812;
constexpr int IDC_PIN_TRIES = 2813;
constexpr int IDC_PIN_SPARE1 = 2814;  // hidden, never shown
constexpr int IDC_PIN_SPARE2 = 2815;  // hidden, never shown
constexpr int IDC_PIN_WAIT = 2816;    // why the field waits after a wrong code, in the tries' row
constexpr int IDI_PHONE = 173;

lockvane::mfc::DialogTemplate OtpUnlockDialogTemplate();

}  // namespace lockvane::mainapp
