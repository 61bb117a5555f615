/*
 * Supplies the Windows folder path and writes a user's shell-folder registry values.
 * GetWindowsDirectoryW builds the path from the system drive letter. PublishShellFolders joins
 * each folder's tail onto the profile path and stores the result as a string value under one
 * Explorer key.
 */
#include "platform/shellfolders/shell_folders.h"

#include <string>

#include "platform/drives/drive_table.h"

UINT GetWindowsDirectoryW(WCHAR* buffer, UINT size) {
  std::u16string folder = u"C:\\Windows";
  const char letter = lockvane::drives::SystemDriveLetter();
  if (letter >= 'A' && letter <= 'Z') folder[0] = static_cast<char16_t>(letter);
  // Example: C:\Windows has 10 units, so a buffer smaller than 11 gets 11 back and nothing is
  // copied; on success the return is 10, without the NUL.
  if (buffer == nullptr || size < folder.size() + 1) return static_cast<UINT>(folder.size() + 1);
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = u'\0';
  return static_cast<UINT>(folder.size());
}

namespace lockvane::shellfolders {
namespace {

std::u16string join(std::u16string_view base, std::u16string_view tail) {
  std::u16string out(base);
  // A profile starting with '/' is a host path, so the tail's backslashes become slashes: /home/u
  // plus \AppData\Local gives /home/u/AppData/Local. Other profiles keep the tail as written.
  const bool host = !base.empty() && base.front() == u'/';
  for (char16_t c : tail) out.push_back(host && c == u'\\' ? u'/' : c);
  return out;
}

}  // namespace

LSTATUS PublishShellFolders(HKEY hive, std::u16string_view profile, DWORD majorVersion) {
  // Any major version other than 5 gets the version 6 layout.
  const bool xp = majorVersion == 5;
  const struct {
    const char16_t* name;
    const char16_t* tail;
  } folders[] = {
      {u"Favorites", u"\\Favorites"},
      {u"Desktop", u"\\Desktop"},
      {u"Personal", xp ? u"\\My Documents" : u"\\Documents"},
      {u"AppData", xp ? u"\\Application Data" : u"\\AppData\\Roaming"},
      {u"Local AppData", xp ? u"\\Local Settings\\Application Data" : u"\\AppData\\Local"},
  };
  HKEY key = nullptr;
  LSTATUS result = RegCreateKeyExW(hive, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                                   nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != 0) return result;
  for (const auto& f : folders) {
    const std::u16string path = join(profile, f.tail);
    result = RegSetValueExW(key, f.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>((path.size() + 1) * sizeof(char16_t)));
    // Stops at the first failing value and returns its status; the key is closed either way.
    if (result != 0) break;
  }
  RegCloseKey(key);
  return result;
}

}  // namespace lockvane::shellfolders
