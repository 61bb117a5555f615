#pragma once
// The Windows version the system believes it runs on. The simulated machine
// answers 6.1 unless LOCKVANE_WINDOWS_VERSION ("major.minor") or a test says
// otherwise.
#include "platform/win32/types.h"

// Low byte the major version, next byte the minor, as GetVersion gives them.
DWORD GetVersion();

namespace lockvane::osversion {

// What VerifyVersionInfoW answers when asked for equality of major and minor.
bool IsVersionExactly(DWORD major, DWORD minor);

// Replaces the version for this process; 0.0 goes back to the default.
void SetVersionForTests(DWORD major, DWORD minor);

}  // namespace lockvane::osversion

// The user's language as a Windows language id, from the locale the process
// was started in (LC_ALL, LC_MESSAGES, LANG): zh_TW 1028, zh_CN 2052, zh_HK
// 3076, zh_SG 4100, zh_MO 5124, anything else English (US) 1033.
WORD GetUserDefaultLangID();
