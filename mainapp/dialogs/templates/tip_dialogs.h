#pragma once
// Templates 1900, 2100 and 2800: the tips, pop-ups without caption or frame
// and without a taskbar entry.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_INITIAL_TIP = 1900;
constexpr int IDC_INITIAL_TIP_TEXT = 1901;
constexpr int IDC_INITIAL_TIP_PICTURE = 1902;
constexpr int IDC_INITIAL_TIP_CHECK = 1903;
constexpr int IDD_TEMP_UNLOCK_TIP = 2100;
constexpr int IDC_TEMP_UNLOCK_TIP_TEXT = 2101;
constexpr int IDC_TEMP_UNLOCK_TIP_PICTURE = 2102;
constexpr int IDC_TEMP_UNLOCK_TIP_CHECK = 2103;
constexpr int IDD_REMOVABLE_TIP = 2800;
constexpr int IDC_REMOVABLE_TIP_TEXT = 2801;
constexpr int IDC_REMOVABLE_TIP_CHECK = 2802;
constexpr int IDC_REMOVABLE_TIP_ANIMATION = 2803;
constexpr int IDI_TIP_NEXT = 163;
constexpr int IDI_TIP_PREVIOUS = 164;
constexpr int kRemovableTipGif = 181;
// The tips. corners: ellipses 20 pixels across, in the region and the outline.
constexpr int kTipCornerEllipse = 20;

lockvane::mfc::DialogTemplate InitialTipTemplate();
lockvane::mfc::DialogTemplate TemporaryUnlockTipTemplate();
lockvane::mfc::DialogTemplate RemovableTipTemplate();

}  // namespace lockvane::mainapp
