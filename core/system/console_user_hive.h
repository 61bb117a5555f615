#pragma once
// The registry hive of the user at the console, for the main program that
// runs in the system account.
#include "platform/registry/registry.h"

// HKEY_CURRENT_USER unless the program runs as "SYSTEM". Otherwise the
// calling thread starts acting as the console user (and stays so) and the
// user's hive is opened with KEY_SET_VALUE; HKEY_CURRENT_USER when that open
// fails. Failures on the way are traced and do not stop the steps after them.
HKEY OpenConsoleUserHive();

// The console user's hive, opened by the main program (NULL = HKEY_CURRENT_USER).
extern HKEY g_userHive;
