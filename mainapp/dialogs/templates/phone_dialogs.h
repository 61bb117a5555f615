/*
 * Ids of the three phone templates, each group numbered upward from its template id. The numbering
 * follows no layout order, so look a control up by name. IDI_APP is resource 128, the number the
 * other headers use for the program icon.
 */
#pragma once
// Templates 2710 (binding the phone app by QR code), 2860 (the relock
// reminder) and 2870 (phone unlock on or off, and its retry limit).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_EXPORT_KEY = 2710;
constexpr int IDC_EXPORT_QR_PICTURE = 2711;
constexpr int IDC_EXPORT_QR_FRAME = 2712;
constexpr int IDC_EXPORT_STEP1 = 2713;
constexpr int IDC_EXPORT_CODE_LABEL = 2714;
constexpr int IDC_EXPORT_STEP2 = 2715;
constexpr int IDC_EXPORT_DOWNLOAD = 2716;
constexpr int IDC_EXPORT_QR_LABEL = 2717;
constexpr int IDC_EXPORT_CODE = 2718;
constexpr int IDC_EXPORT_GENERATE = 2719;
constexpr int IDC_EXPORT_ENABLE = 2720;
constexpr int IDC_EXPORT_COMPLETE = 2721;

constexpr int IDD_LOCK_REMINDER = 2860;
constexpr int IDC_REMINDER_TEXT = 2861;
constexpr int IDC_REMINDER_CONTINUE = 2862;
constexpr int IDC_REMINDER_LOCK = 2863;
constexpr int IDC_REMINDER_INTERVAL = 2864;
constexpr int IDC_REMINDER_SLIDER = 2865;
constexpr int IDI_APP = 128;

// Template 2870 shows the same caption as 2810, IDS_PIN_CAPTION, and its limit box gets no text id
// from the template.
constexpr int IDD_ENABLE_OTP = 2870;
constexpr int IDC_OTP_ENABLE = 2871;
constexpr int IDC_OTP_LIMIT = 2872;
constexpr int IDC_OTP_SLIDER = 2873;
constexpr int IDC_OTP_DOWNLOAD = 2874;

lockvane::mfc::DialogTemplate ExportKeyDialogTemplate();
lockvane::mfc::DialogTemplate LockReminderDialogTemplate();
lockvane::mfc::DialogTemplate EnableOtpDialogTemplate();

}  // namespace lockvane::mainapp
