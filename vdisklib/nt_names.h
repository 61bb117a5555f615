#pragma once
// The driver's names: the device a letter is linked to, the NT form of an
// image path, and the Win32 path given back for an NT name.
#include <string>

#include "platform/win32/types.h"

namespace lockvane::vdisk {

std::u16string DeviceName(DWORD deviceNumber, bool cdrom);

// "C:\x" -> "\??\C:\x"; "\\srv\share\x" -> "\??\UNC\srv\share\x"; "\x..."
// unchanged.
std::u16string NtNameOfImage(std::u16string_view path);

// The reverse, as Status returns it.
std::u16string Win32PathOfNtName(std::u16string_view name);

}  // namespace lockvane::vdisk
