/*
 * Holds the numbers of the About and phone-app windows' controls, bitmaps and icons, and declares
 * the two functions that lay them out. In the app window, each platform's title, frame, QR picture
 * and store button form one column. A frame of kQrFrameSide is centred in its 184-pixel column, so
 * column 1, which starts at 208, puts its frame at 226, and the picture sits 3 pixels inside the
 * frame.
 */
#pragma once
// Templates 1500 (About) and 2820 (the phone app's download window).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_ABOUT = 1500;
constexpr int IDC_ABOUT_VERSION = 1501;
constexpr int IDC_ABOUT_SERIAL = 1502;
constexpr int IDC_ABOUT_SOURCE = 1503;
constexpr int IDC_ABOUT_ORIGINAL = 1504;
constexpr int IDC_ABOUT_EMPTY = 1505;
constexpr int IDC_ABOUT_NOTICE = 1506;
constexpr int IDC_ABOUT_LINK = 1507;
constexpr int IDC_ABOUT_RIGHTS = 1508;
constexpr int IDB_ABOUT_BACKGROUND = 170;

constexpr int IDD_GET_APP = 2820;
constexpr int IDC_APP_FRAME_ANDROID = 2821;
constexpr int IDC_APP_QR_ANDROID = 2822;
constexpr int IDC_APP_TITLE_ANDROID = 2823;
constexpr int IDC_APP_FRAME_IPHONE = 2824;
constexpr int IDC_APP_QR_IPHONE = 2825;
constexpr int IDC_APP_TITLE_IPHONE = 2826;
constexpr int IDC_APP_FRAME_WINPHONE = 2827;
constexpr int IDC_APP_QR_WINPHONE = 2828;
constexpr int IDC_APP_TITLE_WINPHONE = 2829;
constexpr int IDC_APP_STORE_ANDROID = 2830;
constexpr int IDC_APP_STORE_IPHONE = 2831;
constexpr int IDC_APP_STORE_WINPHONE = 2832;
// Outside the 2821 to 2832 run used by this window's other controls.
constexpr int IDC_APP_CLOSE = 2504;
constexpr int IDB_APP_BACKGROUND = 197;
constexpr int IDI_APP_CLOSE = 225;
constexpr int IDI_APP_STORE_BUTTON = 229;
// The QR frames are squares of this side.
constexpr int kQrFrameSide = 148;

lockvane::mfc::DialogTemplate AboutDialogTemplate();
lockvane::mfc::DialogTemplate GetAppDialogTemplate();

}  // namespace lockvane::mainapp
