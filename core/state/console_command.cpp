/*
 * Holds the report target window and the Windows major version, both zero until set.
 */
#include "core/state/console_command.h"

HWND g_mainHwnd = nullptr;
BYTE g_osMajorVersion = 0;
