#pragma once
// Stand-in for setupapi's InstallHinfSectionW over a driver's .inf file. The
// sections this machine knows: "AddService=<name>,<flags>,<section>" registers
// a service whose section gives ServiceType, StartType, ErrorControl and
// ServiceBinary (the driver daemon's host path), and "DelService=<name>"
// stops and removes one. The .inf and the program it names are used only
// when root owns them and their folders and nobody else may write them.
#include <string>

#include "platform/win32/types.h"

struct HWND__;
using HWND = HWND__*;

// commandLine: "<section> <reboot mode> <.inf path>". Failures are traced
// and leave the thread's last error set (ERROR_ACCESS_DENIED for a path
// others could change, ERROR_FILE_NOT_FOUND, ERROR_INVALID_DATA for a section or line it cannot use).
void InstallHinfSectionW(HWND window, void* instance, LPCWSTR commandLine, int show);

namespace lockvane::services {

// true when the file exists and it, every folder above it and every link on
// the way belong to root and are not writable by group or others; a sticky
// folder of root's, such as /tmp, counts as safe (only root may replace what
// root keeps in it).
bool IsRootOwnedPath(const std::string& hostPath);
// The same rule for a program root is to run; when it does not hold, `why`
// names the path at fault and says what to do.
bool RootMayRun(const std::string& hostPath, std::string* why = nullptr);

}  // namespace lockvane::services
