#pragma once
// Template 2200: the update-check window, top-most, without caption, frame
// or taskbar entry.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_CHECK_UPDATE = 2200;
constexpr int IDC_UPDATE_TEXT = 2201;
constexpr int IDC_UPDATE_DOWNLOAD = 2202;
constexpr int IDC_UPDATE_CLOSE = 2203;
constexpr int IDC_UPDATE_ANIMATION = 2204;
constexpr int IDC_UPDATE_PROGRESS = 2205;
constexpr int IDI_UPDATE_APP = 128;
constexpr int IDI_UPDATE_CLOSE = 166;
constexpr int IDI_UPDATE_DOWNLOAD = 167;
constexpr int kUpdateGif = 180;

lockvane::mfc::DialogTemplate CheckUpdateTemplate();

}  // namespace lockvane::mainapp
