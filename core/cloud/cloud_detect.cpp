/*
 * Finds the local sync folders of several cloud storage clients. Each Detect function first checks
 * that the client looks installed: a registry value naming an existing path, or the client's
 * program file. It then reads the folder from the client's own settings: registry values, a
 * database query, an INI, XML or JSON file, or the last line of host.db. Most results are checked
 * with syncFolderThere, then copied into the caller's buffer of kCloudFolderBufferUnits, and text
 * too long for it is refused rather than cut. Per-user registry reads use g_userHive when it is
 * set, and profile paths pick the older or newer layout from the Windows major version.
 */
#include "core/cloud/cloud_detect.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/cloud/cloud_client_settings.h"
#include "core/cloud/cloud_files.h"
#include "core/system/sync_folder_look.h"
#include "core/system/system_utils.h"
#include "platform/osversion/os_version.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/text/utf16.h"

using namespace lockvane::cloud;
using lockvane::text::Utf16ToUtf8;
using lockvane::text::Utf8ToUtf16;

namespace {

// The ANSI buffer is one byte larger than this, so a value that fills all 512 bytes still ends in
// NUL.
constexpr DWORD kAnsiValueBytes = 512;
// One unit is kept for the terminator.
constexpr std::size_t kFolderMaxUnits = kCloudFolderBufferUnits - 1;

// A set g_userHive points reads at that user's hive instead of the process's own.
HKEY userHive() { return g_userHive != nullptr ? g_userHive : HKEY_CURRENT_USER; }

// A UTF-16 text value read into maxBytes; a longer or non-text value is
// missing.
bool readWide(HKEY root, const char16_t* subKey, const char16_t* value, DWORD maxBytes, std::u16string* text,
              REGSAM view = 0) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ | view, &key) != 0) return false;
  // The buffer is zeroed and one unit longer than maxBytes allows, so the text ends even when it
  // is stored without a terminator. U16Length stops at the first NUL within the returned size.
  std::vector<char16_t> buffer(maxBytes / sizeof(char16_t) + 1, u'\0');
  DWORD size = maxBytes;
  DWORD type = 0;
  const LSTATUS result = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  // A value larger than maxBytes makes RegQueryValueExW fail, so it reads as missing; so does a
  // value that is not REG_SZ or REG_EXPAND_SZ.
  if (result != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  text->assign(buffer.data(), lockvane::text::U16Length(buffer.data(), size / sizeof(char16_t)));
  return true;
}

// An ANSI text value read into 512 bytes.
bool readAnsi(HKEY key, const char* value, std::string* text) {
  char buffer[kAnsiValueBytes + 1] = {};
  DWORD size = kAnsiValueBytes;
  DWORD type = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != 0) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  text->assign(buffer, strnlen(buffer, size));
  return true;
}

bool readAnsi(HKEY root, const char16_t* subKey, const char* value, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != 0) return false;
  const bool ok = readAnsi(key, value, text);
  RegCloseKey(key);
  return ok;
}

// The profile folder and whether the layout is the older one (version 5).
bool profileLayout(std::u16string* profile, bool* older) {
  // The low byte of GetVersion is the major version. Only 5 and 6 are accepted, so every
  // profile-based lookup fails for any other value.
  const DWORD major = GetVersion() & 0xFF;
  if (major != 5 && major != 6) return false;
  char16_t buffer[520] = {};
  if (!GetProfileFolder(buffer, 520, g_userHive)) return false;
  *profile = buffer;
  *older = major == 5;
  return true;
}

// The folder under the profile in the layout of this Windows version.
bool profilePath(const char16_t* older, const char16_t* newer, std::u16string* path) {
  std::u16string profile;
  bool isOlder = false;
  if (!profileLayout(&profile, &isOlder)) return false;
  *path = joinPath(profile, isOlder ? older : newer);
  return true;
}

std::u16string dropLongPathPrefix(std::u16string path) {
  if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
  return path;
}

// Refuses an empty text or one longer than kFolderMaxUnits, so the copy with its terminator always
// fits.
BOOL deliverWide(const std::u16string& text, WCHAR* out) {
  if (text.empty() || text.size() > kFolderMaxUnits) return FALSE;
  lockvane::text::U16CopyToField(out, kCloudFolderBufferUnits, text);
  return TRUE;
}

BOOL deliverAnsi(const std::string& text, char* out) {
  if (text.empty() || text.size() > kFolderMaxUnits) return FALSE;
  // The copy takes size + 1 bytes to include the NUL; the limit is in units, and for a char buffer
  // one unit is one byte.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return TRUE;
}

// A sync folder found in a client's settings: looked at as the sync folders
// are, so a folder that does not answer costs the refresh nothing after its
// first look. One that does not answer is still the client's folder.
bool syncFolderThere(std::u16string_view path) {
  // Only a missing folder or a link is refused; a folder that does not answer still counts as
  // there.
  const lockvane::core::SyncFolderState state = lockvane::core::LookAtSyncFolder(path, lockvane::core::kSyncLookRefreshWaitMs).state;
  return state != lockvane::core::SyncFolderState::kMissing && state != lockvane::core::SyncFolderState::kLink;
}

}  // namespace

// The value is read as ANSI text, converted as UTF-8, and must be non-empty and name an existing
// path.
bool RegistryPathExists(HKEY hive, const WCHAR* subKey, const char* valueName) {
  std::string path;
  if (subKey == nullptr || !readAnsi(hive, subKey, valueName, &path) || path.empty()) return false;
  return pathExists(Utf8ToUtf16(path));
}

BOOL DetectDropboxFolder(WCHAR folder[kCloudFolderBufferUnits]) {
  std::u16string install;
  if (!readWide(userHive(), u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dropbox", u"InstallLocation",
                516, &install)) {
    return FALSE;
  }
  // Four characters are cut next, so a location of four or fewer is refused; for example
  // "C:\X\bin" becomes "C:\X".
  if (install.size() <= 4 || !pathExists(joinPath(install, u"\\Dropbox.exe"))) return FALSE;
  // InstallLocation is the client's "bin" folder; host.db lies beside it.
  const std::u16string data = install.substr(0, install.size() - 4);
  std::string record;
  // Only the last line, up to 511 bytes, is read.
  if (!readLastLine(joinPath(data, u"\\host.db"), 511, &record)) return FALSE;
  std::u16string path;
  if (!decodeDropboxRecord(record, &path) || !syncFolderThere(path)) return FALSE;
  return deliverWide(path, folder);
}

BOOL DetectGoogleDriveFolder(char folder[kCloudFolderBufferUnits]) {
  if (!RegistryPathExists(HKEY_LOCAL_MACHINE, u"Software\\Google\\Drive", "InstallLocation")) return FALSE;
  std::u16string database;
  if (!profilePath(u"\\Local Settings\\Application Data\\Google\\Drive\\sync_config.db",
                   u"\\AppData\\Local\\Google\\Drive\\sync_config.db", &database) ||
      !pathExists(database)) {
    return FALSE;
  }
  std::string value;
  // The key is passed as a separate argument to the query text, not pasted into it.
  if (!querySingleText(database, "SELECT data_value FROM Data WHERE entry_key = ?", "local_sync_root_path", &value) ||
      value.empty()) {
    return FALSE;
  }
  // The long-path prefix is removed before the check, and the result goes back to UTF-8 for the
  // char buffer.
  const std::u16string path = dropLongPathPrefix(Utf8ToUtf16(value));
  if (!syncFolderThere(path)) return FALSE;
  return deliverAnsi(Utf16ToUtf8(path), folder);
}

BOOL DetectOneDriveFolder(char folder[kCloudFolderBufferUnits]) {
  HKEY key = nullptr;
  // Version 6.3 reads another key and skips the install-path check.
  if (lockvane::osversion::IsVersionExactly(6, 3)) {
    if (RegOpenKeyExW(userHive(), u"Software\\Microsoft\\Windows\\CurrentVersion\\SkyDrive", 0, KEY_READ, &key) != 0) {
      return FALSE;
    }
  } else {
    if (!RegistryPathExists(userHive(), u"Software\\Microsoft\\SkyDrive", "CurrentVersionPath")) return FALSE;
    if (RegOpenKeyExW(userHive(), u"Software\\Microsoft\\SkyDrive", 0, KEY_READ, &key) != 0) return FALSE;
  }
  std::string path;
  const bool read = readAnsi(key, "UserFolder", &path);
  RegCloseKey(key);
  if (!read || !syncFolderThere(Utf8ToUtf16(path))) return FALSE;
  return deliverAnsi(path, folder);
}

BOOL DetectSugarSyncFolder(char folder[kCloudFolderBufferUnits]) {
  WCHAR windows[260] = {};
  // The program path is taken on the drive that holds the Windows folder.
  if (GetWindowsDirectoryW(windows, 260) == 0 || windows[0] == 0) return FALSE;
  std::u16string program = u"?:\\Program Files (x86)\\SugarSync\\SugarSync.exe";
  program[0] = windows[0];
  if (!pathExists(program)) return FALSE;
  std::string path;
  if (!readAnsi(userHive(), u"Software\\Sharpcast\\SugarSync\\General", "DefaultSyncFolderPath", &path) ||
      !syncFolderThere(Utf8ToUtf16(path))) {
    return FALSE;
  }
  return deliverAnsi(path, folder);
}

BOOL DetectBoxFolder(WCHAR folder[kCloudFolderBufferUnits]) {
  // The two generations are tried in order and the first one found wins. The first reads its XML
  // settings; the second always uses the profile's "Box Sync" without checking that it exists.
  if (RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Box.net\\BoxSync", "InstallPath")) {
    std::u16string settings;
    std::string xml;
    std::u16string root;
    if (!profilePath(u"\\Application Data\\Box Desktop\\LastLoggedInUserInfo.xml",
                     u"\\AppData\\Roaming\\Box Desktop\\LastLoggedInUserInfo.xml", &settings) ||
        !readWholeFile(settings, &xml) || !findXmlAttribute(xml, "RootSyncFolderLocation", &root)) {
      return FALSE;
    }
    return deliverWide(joinPath(root, u"\\My Box Files"), folder);
  }
  if (RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Box\\BoxSync", "InstallPath")) {
    // This generation's folder lies in the profile itself, whatever the layout.
    char16_t profile[520] = {};
    if (!GetProfileFolder(profile, 520, g_userHive)) return FALSE;
    return deliverWide(joinPath(profile, u"\\Box Sync"), folder);
  }
  return FALSE;
}

// Returns the length in UTF-16 units on success and 0 otherwise; for example, "D:\K" gives 4.
int DetectKuaiPanFolder(WCHAR folder[kCloudFolderBufferUnits]) {
  std::u16string database;
  if (!profilePath(u"\\Application Data\\Kingsoft\\klive\\settings.db",
                   u"\\AppData\\Roaming\\Kingsoft\\klive\\settings.db", &database)) {
    return 0;
  }
  // The profile path is worked out first, so an unsupported Windows version fails before the
  // registry is read.
  if (!RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\KLive", "InstallRoot")) return 0;
  std::string value;
  if (!querySingleText(database, "select value from config where field = ?", "BindPath", &value) || value.empty()) {
    return 0;
  }
  const std::u16string path = Utf8ToUtf16(value);
  return deliverWide(path, folder) ? static_cast<int>(path.size()) : 0;
}

BOOL DetectKanboxFolder(WCHAR folder[kCloudFolderBufferUnits]) {
  std::u16string settings;
  if (!profilePath(u"\\Application Data\\Kanbox Network\\Kanbox\\User Data\\Local State",
                   u"\\AppData\\Roaming\\Kanbox Network\\Kanbox\\User Data\\Local State", &settings)) {
    return FALSE;
  }
  if (!RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Kanbox Network\\Kanbox", "UninstallString")) {
    return FALSE;
  }
  std::string json;
  std::string raw;
  if (!readWholeFile(settings, &json) || !findJsonStringMember(json, "bind_sync_directory", &raw)) return FALSE;
  return deliverWide(unescapeJson(Utf8ToUtf16(raw)), folder);
}

// Returns an array allocated with new[] that the caller must free with delete[]. Any failure
// returns nullptr and leaves count untouched.
WCHAR* Detect360CloudFolder(int* count) {
  std::u16string client;
  if (!profilePath(u"\\Application Data\\360CloudWin2\\", u"\\AppData\\Roaming\\360CloudWin2\\", &client)) {
    return nullptr;
  }
  if (!RegistryPathExists(HKEY_LOCAL_MACHINE,
                          u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\360云盘（网盘版）",
                          "InstallLocation")) {
    return nullptr;
  }
  std::u16string qid;
  // client already ends in a backslash, so the file name and the id are appended directly.
  if (!readIniString(client + u"config.ini", u"global", u"lastqid", 30, &qid) || qid.empty()) return nullptr;
  const std::u16string user = client + qid;
  if (!folderExists(user)) return nullptr;
  const std::u16string userConfig = joinPath(user, u"\\config.ini");
  std::u16string syncPath;
  std::u16string pathList;
  if (!readIniString(userConfig, u"user", u"syncpath", 516, &syncPath) ||
      !readIniString(userConfig, u"user", u"syncpathwangpan", 2581, &pathList)) {
    return nullptr;
  }
  int bars = 0;
  const std::u16string list = build360FolderList(syncPath, pathList, &bars);
  // An empty list, for example when every piece equals syncPath, returns nullptr.
  if (list.empty()) return nullptr;
  auto* out = new WCHAR[list.size() + 1];
  list.copy(out, list.size());
  out[list.size()] = u'\0';
  if (count) *count = bars;
  return out;
}

BOOL DetectAsusWebStorageFolder(WCHAR folder[kCloudFolderBufferUnits]) {
  constexpr const char16_t* kKey = u"Software\\ECAREME\\OmniStore\\yostore";
  // The install check may fall back to HKEY_CURRENT_USER; the values that follow are read only
  // from g_userHive.
  if (!RegistryPathExists(userHive(), kKey, "PATH")) return FALSE;
  // The user's own settings: no fall-back to the process's hive here.
  if (g_userHive == nullptr) return FALSE;
  std::u16string user;
  if (!readWide(g_userHive, kKey, u"CurrentUser", 516, &user) || user.empty()) return FALSE;
  // The settings key is kKey\<CurrentUser>\BackupSetting.
  const std::u16string settings = std::u16string(kKey) + u"\\" + user + u"\\BackupSetting";
  std::u16string path;
  if (!readWide(g_userHive, settings.c_str(), u"MainSyncFolder", 516, &path)) return FALSE;
  return deliverWide(path, folder);
}
