/*
 * Gives the registry hive where the console user's settings are written. When the program is not
 * SYSTEM, it returns its own HKEY_CURRENT_USER; otherwise it impersonates the console user and
 * opens that user's hive.
 */
#include "core/system/console_user_hive.h"

#include <cstring>
#include <string>

#include "core/system/trace_message.h"
#include "platform/sessions/sessions.h"
#include "platform/win32/errors.h"

HKEY g_userHive = nullptr;

HKEY OpenConsoleUserHive() {
  char name[32] = {};
  DWORD size = sizeof(name);
  // A name too long for the 32-byte buffer makes GetUserNameA fail, and that counts as not SYSTEM.
  if (!GetUserNameA(name, &size) || std::strcmp(name, "SYSTEM") != 0) return HKEY_CURRENT_USER;

  std::string consoleUser;
  if (!lockvane::sessions::ConsoleUserName(&consoleUser)) {
    TraceMessage("WTSQueryUserToken() Failed. (%d)", static_cast<int>(ERROR_NO_TOKEN));
  } else {
    lockvane::sessions::ImpersonateUser(consoleUser);
  }

  HKEY hive = nullptr;
  // This runs even when no console user was found, so it then opens the hive of whatever account
  // the thread acts as.
  const LONG r = RegOpenCurrentUser(KEY_SET_VALUE, &hive);
  if (r != 0) {
    TraceMessage("RegOpenCurrentUser failed. (%d)", static_cast<int>(r));
    return HKEY_CURRENT_USER;
  }
  return hive;
}
