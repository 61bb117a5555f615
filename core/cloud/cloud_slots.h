#pragma once
// The cloud safety boxes remembered in the registry: 17 slots under
// HKLM "SOFTWARE\Quelmar\Lockvane4\CloudSyncSafetybox", each a subkey with
// the text values "Flag", "Name", "FolderPath" and "AutoMount", and beside
// them "MountPoint", the mapping disk's preferred letter.
#include <string>

#include "platform/win32/types.h"

constexpr DWORD kCloudBoxNameMax = 32;     // characters of "Name"
constexpr DWORD kCloudFolderPathMax = 259; // characters of "FolderPath"

// "csbData000" to "csbData008" for slots 0 to 8, "csbUData000" to
// "csbUData007" for 9 to 16; empty for any other number.
std::u16string CloudSlotKeyName(int slot);

// The stored letter (upper case as stored) or 0. A missing or unreadable
// value is written as "?:" and reads as 0.
char ReadCloudMountPoint();
// Stores an upper-cased letter and a colon, or "?:" for anything else.
// 1 when written.
int WriteCloudMountPoint(char letter);

// Slots 0 to 8, from the slot's entry of g_cloudBoxTable. 0 for another
// slot or an entry without name or folder (or one too long to store).
int WriteCloudServiceSlot(int slot, BYTE autoMount);

// Stores a user-defined box in the first free slot of 9 to 16. Returns the
// slot, 0 (folder missing, or name or folder empty or too long), -1 (no user
// slot free), -2 (name taken), -3 (folder taken), -4 (folder access denied).
int AddUserCloudSlot(int flag, const WCHAR* name, const WCHAR* folder);

// 1, or 0 for a bad slot or an entry without name or folder.
int SetCloudSlotAutoMount(int slot, BYTE autoMount);
// Slots 0 to 8 only. 1, or 0 for NULL, a too long folder or a bad slot.
int SetCloudSlotFolder(int slot, const WCHAR* folder);

// true only when all four values were read (and fit); only then are the
// outputs written. name: 33 units, folder: 260 units.
bool ReadCloudSlot(int slot, WCHAR* name, WCHAR* folder, BYTE* autoMount, int* flag);

// 1 when the slot's subkey and everything below it were deleted.
int DeleteCloudSlot(int slot);
