#pragma once
// The volume-format stand-in for fmifs's FormatEx. Formats the disk behind a
// drive letter; here only a virtual-disk drive with "NTFS" can be formatted
// (mkntfs on the deciphered disk, then the volume is mounted).
#include "platform/win32/types.h"

using BOOLEAN = unsigned char;

// Callback commands; FMIFS_DONE carries a BOOLEAN* telling the outcome.
constexpr int FMIFS_PROGRESS = 0;
constexpr int FMIFS_DONE = 11;

using PFMIFSCALLBACK = BOOLEAN (*)(int command, DWORD subAction, void* actionInfo);

void FormatEx(const WCHAR* driveRoot, DWORD mediaType, const WCHAR* fileSystemName, const WCHAR* label,
              BOOL quickFormat, DWORD clusterSize, PFMIFSCALLBACK callback);
