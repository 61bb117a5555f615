#pragma once
// The report message every worker sends to the main dialog, and its codes.
#include "platform/window/message_window.h"

constexpr UINT WM_CONSOLE_COMMAND = WM_USER + 105;

enum ConsoleCode : int {
  CONSOLE_CODE_SHOW_WINDOW = 0,
  CONSOLE_CODE_USER_LOGON = 1,
  CONSOLE_CODE_BOX_CREATED = 2,
  CONSOLE_CODE_BOX_DELETED = 3,
  CONSOLE_CODE_BOX_MOUNTED = 4,
  CONSOLE_CODE_BOX_UNMOUNTED = 5,
  CONSOLE_CODE_CLOUD_DELETED = 6,
  CONSOLE_CODE_CLOUD_MOUNTED = 7,
  CONSOLE_CODE_CLOUD_UNMOUNTED = 8,
  CONSOLE_CODE_PROVISIONAL_UNLOCK = 9,
  CONSOLE_CODE_LOCK_AND_REMOVE = 10,
  CONSOLE_CODE_EXIT = 11,
  CONSOLE_CODE_REDETECT_KEY = 12,
  CONSOLE_CODE_PHONE_UNLOCK = 16,
};

enum ConsoleStatus : int {
  CONSOLE_STATUS_OK = 0,
  CONSOLE_STATUS_FAILED = 1,
  CONSOLE_STATUS_KEY_MISMATCH = 3,
  CONSOLE_STATUS_NOT_FORMATTED = 4,
  CONSOLE_STATUS_CANCELED = 7,
  // A cloud box that cannot open: no drive letter is free for the mapping drive.
  CONSOLE_STATUS_NO_LETTER = 8,
  // A cloud box that is not opened because its folder or its sync folder is
  // not the console user's, or the cloud drive is up for another user.
  CONSOLE_STATUS_NOT_OWNER = 9,
};

// lParam of a report: the letter or slot in the low byte, the status in the
// high 16 bits.
inline LPARAM MakeConsoleValue(int letterOrSlot, int status) {
  return static_cast<LPARAM>((letterOrSlot & 0xFF) + 0x10000 * status);
}

// The main dialog's window, target of every report.
extern HWND g_mainHwnd;

// Asks the main dialog to redraw its lock-state display.
constexpr UINT WM_UPDATE_STATE_UI = WM_USER + 103;

// Major Windows version the program runs on (low byte of GetVersion); the
// main dialog sets it at start.
extern BYTE g_osMajorVersion;
