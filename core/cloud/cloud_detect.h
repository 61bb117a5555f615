#pragma once
// Finds the sync folder of each supported cloud client from the client's own
// registry entries and settings files, read only. Per-user data comes from
// the console user's hive (g_userHive, HKEY_CURRENT_USER when NULL).
#include "platform/registry/registry.h"
#include "platform/win32/types.h"

constexpr DWORD kCloudFolderBufferUnits = 516;

// true when the hive's subKey holds the value (read as ANSI into 512 bytes)
// and it names a path that exists.
bool RegistryPathExists(HKEY hive, const WCHAR* subKey, const char* valueName);

// UTF-16 results into 516 units.
BOOL DetectDropboxFolder(WCHAR folder[kCloudFolderBufferUnits]);
BOOL DetectBoxFolder(WCHAR folder[kCloudFolderBufferUnits]);
BOOL DetectKanboxFolder(WCHAR folder[kCloudFolderBufferUnits]);
BOOL DetectAsusWebStorageFolder(WCHAR folder[kCloudFolderBufferUnits]);
// The folder's length in characters, 0 when not found.
int DetectKuaiPanFolder(WCHAR folder[kCloudFolderBufferUnits]);

// ANSI results of at most 515 bytes into 516.
BOOL DetectGoogleDriveFolder(char folder[kCloudFolderBufferUnits]);
BOOL DetectOneDriveFolder(char folder[kCloudFolderBufferUnits]);
BOOL DetectSugarSyncFolder(char folder[kCloudFolderBufferUnits]);

// Every 360 cloud folder, each followed by '|' (the last '|' cut when the
// client lists one folder), in a new buffer the caller frees with delete[];
// NULL when not found. `count` gets the number of '|' in the client's list.
WCHAR* Detect360CloudFolder(int* count);
