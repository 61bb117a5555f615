#pragma once
// Numbers the console window and its tray icon share with their views:
// controls of template 1000, private messages, timers, tray commands and
// icon resources.
#include "core/state/console_command.h"
#include "platform/window/message_window.h"

namespace lockvane::shell {

// Template 1000, the console window.
constexpr int kMainTemplate = 1000;
constexpr int IDC_BOX_LIST = 1001;            // icon list box of drives and boxes
constexpr int IDC_CREATE = 1002;
constexpr int IDC_DELETE = 1003;
constexpr int IDC_OPEN = 1004;
constexpr int IDC_LOCK = 1005;
constexpr int IDC_TEXT_DRIVE_TITLE = 1006;
constexpr int IDC_TEXT_DRIVE_TYPE = 1007;
constexpr int IDC_TEXT_DRIVE_TYPE2 = 1008;
constexpr int IDC_TEXT_VDISK_TITLE = 1009;
constexpr int IDC_TEXT_VDISK_STATUS = 1010;
constexpr int IDC_TEXT_VDISK_STATUS2 = 1011;
constexpr int IDC_TEXT_VDISK_MAX_SPACE = 1012;
constexpr int IDC_TEXT_VDISK_MAX_SPACE2 = 1013;
constexpr int IDC_TEXT_VDISK_FREE_SPACE = 1014;
constexpr int IDC_TEXT_VDISK_FREE_SPACE2 = 1015;
constexpr int IDC_HIDE = 1016;
constexpr int IDC_BUSY_ANIMATION = 1017;
constexpr int IDC_OPTIONS = 1018;
constexpr int IDC_ABOUT = 1019;
constexpr int IDC_TEXT_VDISK_BUSY_STATIC = 1020;
constexpr int IDC_EJECT = 1022;               // eject the key; relock in states 3 and 4
constexpr int IDC_TEXT_VDISK_ASSIGN_DRIVELTR = 1023;
constexpr int IDC_LETTER_COMBO = 1024;
constexpr int IDC_TEXT_VDISK_AUTOMOUNT_CHECK = 1025;
constexpr int IDC_AUTOMOUNT_CHECK = 1026;
constexpr int IDC_TEXT_REFRESH = 1027;        // "Refresh (F5)" link
constexpr int IDC_LIST_FRAME = 1028;          // bounds of the list area
constexpr int IDC_REMAINTIME_STATIC = 1120;

// Private messages to g_mainHwnd.
constexpr UINT WM_TRAY_ICON_NOTIFY = WM_USER + 101;
constexpr UINT WM_SHOW_MAIN_WINDOW = WM_USER + 102;
// WM_UPDATE_STATE_UI (WM_USER + 103) and WM_CONSOLE_COMMAND (WM_USER + 105)
// come from core/console_command.h.
constexpr UINT WM_PLUGIN_PASSWORD_DONE = WM_USER + 104;
constexpr UINT WM_ASK_OPTION_PASSWORD = WM_USER + 106;
constexpr UINT WM_OPTION_PASSWORD_DONE = WM_USER + 107;
constexpr UINT WM_OPEN_CHANGE_PASSWORD = WM_USER + 108;
constexpr UINT WM_CHANGE_PASSWORD_DONE = WM_USER + 109;
constexpr UINT WM_OPEN_BACKUP = WM_USER + 110;
constexpr UINT WM_SET_OTP_UNLOCK = WM_USER + 111;
constexpr UINT WM_OPEN_EXPORT_KEY = WM_USER + 112;
constexpr UINT WM_PHONE_UNLOCK_DONE = WM_USER + 113;
constexpr UINT WM_OPEN_GET_APP = WM_USER + 114;
constexpr UINT WM_OPEN_SET_TIMEOUT = WM_USER + 115;
constexpr UINT WM_SET_RELOCK_TIMEOUT = WM_USER + 116;
constexpr UINT WM_LOCK_AND_REMOVE = WM_USER + 117;
constexpr UINT WM_FORCE_LOCK_AND_REMOVE = WM_USER + 118;
constexpr UINT WM_OPEN_ENABLE_OTP = WM_USER + 119;
constexpr UINT WM_REMIND_LATER = WM_USER + 120;

// Window messages the platform's events arrive as.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 18;
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr WPARAM WTS_CONSOLE_CONNECT = 1;
constexpr WPARAM WTS_SESSION_LOGON = 5;
// Mouse messages carried in the tray notification's lParam.
constexpr LPARAM WM_LBUTTONUP = 0x0202;
constexpr LPARAM WM_RBUTTONUP = 0x0205;

// The value the phone-unlock session reports when a code was accepted.
constexpr WPARAM PHONE_UNLOCK_BY_PIN = 0xF001;

// Timers of the console window.
constexpr int TIMER_FOREGROUND = 100;
constexpr int TIMER_REFRESH = 101;
constexpr int TIMER_AUTOMOUNT = 102;
constexpr int TIMER_RELOCK = 103;
constexpr int TIMER_COUNTDOWN = 105;

// Tray menu commands; 32776 + n locks the box of drive index n.
constexpr int ID_TRAY_CONSOLE = 32771;
constexpr int ID_TRAY_OPTIONS = 32772;
constexpr int ID_TRAY_ABOUT = 32773;
constexpr int ID_TRAY_CHECK_UPDATE = 32774;
constexpr int ID_TRAY_EJECT = 32775;
constexpr int ID_TRAY_UNMOUNT_FIRST = 32776;

// Icon resources.
constexpr int IDI_WINDOW = 128;
constexpr int IDI_TRAY_LOCKED = 130;
constexpr int IDI_TRAY_UNLOCKED = 131;

}  // namespace lockvane::shell
