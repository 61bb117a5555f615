#pragma once
// Small operating-system services of the main program: program folder, drive
// letters and kinds, Explorer refresh, profile folder, tree removal of folders
// and registry keys, version comparison and volume format. All stateless.
#include "core/system/console_user_hive.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"
#include "platform/win32/types.h"

// Drive and directory of the running program, ending in a separator.
// 1 on success, 0 when it does not fit.
int GetProgramFolderA(char folder[516]);
// The same in UTF-16; 0 when drive + directory + NUL exceed `length`.
int GetProgramFolder(char16_t* folder, DWORD length);

// Letters C to Z, NUL-terminated, in `letters` (26 bytes). Mode 0: free
// letters (no root, and not a persistent network letter of g_userHive); mode
// 1: letters in use, persistent network letters included; other modes: none.
void ListDriveLetters(char letters[26], int mode);
// Persistent network letters under the hive's "Network" key (NULL =
// HKEY_CURRENT_USER). Returns the registry error, 0 on success.
LONG ListNetworkDriveLetters(HKEY hive, char letters[26]);

// 1 for a removable drive or a fixed disk on USB or 1394, 2 for a drive that
// is neither removable nor fixed, else 0.
int IsRemovableDrive(WCHAR letter);
// TRUE when the volume reports FILE_SUPPORTS_SPARSE_FILES.
BOOL SupportsSparseFiles(WCHAR letter);

void RefreshExplorerWindows();

// The user's profile folder, read from the hive's "Favorites" shell folder
// (NULL = HKEY_CURRENT_USER); TRUE when that folder exists.
BOOL GetProfileFolder(char16_t* folder, DWORD length, HKEY hive);

// Removes a folder and everything in it without following links: a link
// inside is removed as a link, never entered. Returns 0 when the folder still
// exists afterwards, else the errno of that test (2 once it is gone).
int DeleteFolderTree(const char16_t* folder);

// Deletes `subKey` of `key` with all its subkeys; the registry result.
LONG DeleteRegistryTree(HKEY key, const char16_t* subKey);

// Compares dotted four-part versions: 1, -1 or 0. A first, third or fourth
// part of 0 (a missing part included) makes the versions compare as 0.
int CompareVersions(const char* first, const char* second);

// Quick-formats a fixed or removable drive with an empty label. 1 only when
// the format really succeeded.
int FormatVolume(WCHAR letter, const char16_t* fileSystem);
