#pragma once
// Stand-in for the shutdown privilege and ExitWindowsEx. Only root may
// restart the machine. The simulated machine has nothing to restart, so a
// restart is handed to the handler set here (tests script it); without one
// it is refused with ERROR_NOT_SUPPORTED after a trace line.
#include <functional>

#include <cstdint>

#include "platform/win32/types.h"

using UINT = std::uint32_t;

constexpr UINT EWX_REBOOT = 0x00000002;
constexpr UINT EWX_FORCE = 0x00000004;
constexpr DWORD SHTDN_REASON_FLAG_PLANNED = 0x80000000;
constexpr DWORD SHTDN_REASON_MAJOR_SOFTWARE = 0x00030000;
constexpr DWORD SHTDN_REASON_MINOR_INSTALLATION = 0x00000002;

// Enables the shutdown privilege of this process: TRUE, and the last error
// reads 0 only when the process may restart the machine (root); otherwise
// ERROR_NOT_ALL_ASSIGNED, as when the token lacks the privilege.
BOOL EnableShutdownPrivilege();

BOOL ExitWindowsEx(UINT flags, DWORD reason);

namespace lockvane::power {

// What a restart does; its result is ExitWindowsEx's. An empty one puts the
// default back.
void SetRestartHandler(std::function<bool(UINT flags, DWORD reason)> handler);

}  // namespace lockvane::power
