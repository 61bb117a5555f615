/*
 * Numbers of the notification pop-up: its template id, control and icon ids, and two drawing
 * values. Icon 128 is also IDI_LOCKVANE and IDI_APP, and icons 163 and 164 are also the tips' next
 * and previous icons.
 */
#pragma once
// Template 2300: the notification pop-up, top-most, without caption, frame
// or taskbar entry.
#include <cstdint>

#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_NOTIFY_MESSAGE = 2300;
constexpr int IDC_NOTIFY_TEXT = 2301;
constexpr int IDC_NOTIFY_CLOSE = 2302;
constexpr int IDC_NOTIFY_PREVIOUS = 2303;
constexpr int IDC_NOTIFY_NEXT = 2304;
constexpr int IDC_NOTIFY_PAGE = 2305;
constexpr int IDI_NOTIFY_APP = 128;
constexpr int IDI_NOTIFY_CLOSE = 166;
constexpr int IDI_NOTIFY_PREVIOUS = 164;
constexpr int IDI_NOTIFY_NEXT = 163;
constexpr int kNotifyCornerEllipse = 15;
constexpr std::uint32_t kNotifyBackground = 0x00FBF5F1;  // RGB(241, 245, 251)

lockvane::mfc::DialogTemplate NotifyMessageTemplate();

}  // namespace lockvane::mainapp
