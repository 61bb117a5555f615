/*
 * Finds the user's profile folder from the Favorites shell-folder path in the given hive, where
 * null means HKEY_CURRENT_USER. It cuts off the trailing Favorites part and checks that what
 * remains is a folder the person can see.
 */
#include <cstring>
#include <string>

#include "core/system/person_folders.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "platform/text/utf16.h"


BOOL GetProfileFolder(char16_t* folder, DWORD length, HKEY hive) {
  if (folder == nullptr || length == 0) return FALSE;
  HKEY shellFolders = nullptr;
  if (RegOpenKeyExW(hive != nullptr ? hive : HKEY_CURRENT_USER,
                    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0, KEY_READ,
                    &shellFolders) != 0)
    return FALSE;
  // The buffer holds 128 units; a longer stored value makes the query fail, so the function
  // returns FALSE.
  char16_t value[128] = {};
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG r = RegQueryValueExW(shellFolders, u"Favorites", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(shellFolders);
  if (r != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return FALSE;

  // The stored text need not end in a NUL.
  std::u16string favorites(value, lockvane::text::U16Length(value, 128));
  std::size_t cut = std::u16string::npos;
  // The earliest match of either separator form wins. For example, "C:\Users\x\Favorites" cuts at
  // 10, leaving "C:\Users\x".
  for (const char16_t* tail : {u"\\Favorites", u"/Favorites"}) {
    const std::size_t at = favorites.find(tail);
    if (at != std::u16string::npos && (cut == std::u16string::npos || at < cut)) cut = at;
  }
  // A value that starts with the Favorites part (cut at 0) leaves no folder.
  if (cut == std::u16string::npos || cut == 0) return FALSE;
  favorites.resize(cut);

  // The profile is the person's: looked at with their rights, no link
  // followed, in bounded time.
  if (!lockvane::core::PersonFolderThere(favorites)) return FALSE;
  // length must also hold the NUL, so a 10-unit path needs a length of at least 11.
  if (favorites.size() + 1 > length) return FALSE;
  std::memcpy(folder, favorites.c_str(), (favorites.size() + 1) * sizeof(char16_t));
  return TRUE;
}
