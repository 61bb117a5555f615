#pragma once
// Template 196: the welcome window after a key was set up (no caption, no
// frame, a picture behind everything).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_WELCOME = 196;
constexpr int IDC_WELCOME_START = 2882;
constexpr int IDC_WELCOME_BLURB = 2883;
constexpr int IDC_WELCOME_GET_APP = 2884;
constexpr int IDC_WELCOME_TITLE = 2885;
constexpr int IDB_WELCOME_BACKGROUND = 221;
constexpr int IDI_WELCOME_START = 222;

lockvane::mfc::DialogTemplate WelcomeDialogTemplate();

}  // namespace lockvane::mainapp
