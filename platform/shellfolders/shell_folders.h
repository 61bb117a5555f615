#pragma once
// Stand-in for the shell's folders: the Windows folder, and the per-user
// "Shell Folders" values that the shell writes into a user's hive at log-on
// and that the system reads to find the user's profile.
#include <string_view>

#include "platform/registry/registry.h"
#include "platform/win32/types.h"

using UINT = unsigned int;

// "<system drive>:\Windows". Returns its length, or the size needed with
// the NUL when the buffer is too small.
UINT GetWindowsDirectoryW(WCHAR* buffer, UINT size);

namespace lockvane::shellfolders {

// Writes "Favorites", "Desktop", "Personal", "AppData" and "Local AppData"
// under the hive's "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell
// Folders" for a profile at `profile` (a Windows-form or host path), in the
// layout of Windows major version 5 or 6 and later. The registry result.
LSTATUS PublishShellFolders(HKEY hive, std::u16string_view profile, DWORD majorVersion);

}  // namespace lockvane::shellfolders
