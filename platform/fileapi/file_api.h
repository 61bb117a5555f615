#pragma once
// The Win32 file-attribute and delete calls, on the host files behind the
// machine's drive letters. Read-only is the file's write permission; hidden,
// system and archive are kept in the extended attribute "user.lockvane.attrs".
// Failures set the thread's last error.
#include <string>
#include <vector>

#include "platform/win32/file_types.h"
#include "platform/win32/types.h"

constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;

// INVALID_FILE_ATTRIBUTES when the file or folder is missing.
DWORD GetFileAttributesW(const WCHAR* path);
// Sets read-only, hidden, system and archive; FILE_ATTRIBUTE_NORMAL clears
// them all. Other bits are ignored.
BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes);
// As on Windows: a read-only file or a folder cannot be deleted
// (ERROR_ACCESS_DENIED).
BOOL DeleteFileW(const WCHAR* path);
// Only an empty folder (ERROR_DIR_NOT_EMPTY otherwise).
BOOL RemoveDirectoryW(const WCHAR* path);

namespace lockvane::fileapi {

// Names of the entries of a folder, without "." and "..", in no set order.
bool ListFolder(const WCHAR* folder, std::vector<std::u16string>* names);

}  // namespace lockvane::fileapi
