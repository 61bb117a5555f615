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
