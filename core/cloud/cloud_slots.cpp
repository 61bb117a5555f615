/*
 * Stores the cloud slots under HKEY_LOCAL_MACHINE. Each slot is a subkey named by CloudSlotKeyName
 * that holds Flag, Name, FolderPath and AutoMount text values, and the parent key also holds
 * MountPoint. Service slots, below kFirstUserCloudSlot, are written from CloudBoxEntrySnapshot;
 * AddUserCloudSlot takes the first free user slot after checking every slot for a clashing name or
 * folder. A slot counts as present only when ReadCloudSlot can read all four values, so
 * AddUserCloudSlot treats a partly written user slot as free.
 */
#include "core/cloud/cloud_slots.h"

#include <cerrno>
#include <vector>

#include "core/state/cloud_box_table.h"
#include "core/cloud/cloud_files.h"
#include "core/system/system_utils.h"
#include "platform/registry/registry.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

constexpr const char16_t* kCloudSlotsKey = u"SOFTWARE\\Quelmar\\Lockvane4\\CloudSyncSafetybox";
constexpr DWORD kFlagMax = 16;       // a decimal number
constexpr DWORD kAutoMountMax = 16;  // "Yes" or "No"

using lockvane::text::U16EqualsNoCase;

std::u16string slotKeyPath(int slot) {
  std::u16string name = CloudSlotKeyName(slot);
  // An invalid slot gives an empty name and so an empty path, which each caller checks before
  // touching the registry.
  return name.empty() ? name : std::u16string(kCloudSlotsKey) + u"\\" + name;
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::u16string decimal(int value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// The value as _wtoi reads it: optional sign and digits, 0 otherwise.
int parseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  // Digits stop once the value reaches 10^11, so long long cannot overflow. The clamp then gives
  // 2147483647 for 99999999999 and -2147483647 for -99999999999, and 12abc reads as 12.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 100000000000LL; ++i) {
    value = value * 10 + (text[i] - u'0');
  }
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<int>(negative ? -value : value);
}

void writeText(HKEY key, const char16_t* valueName, std::u16string_view text) {
  const std::u16string stored(text);
  RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                 static_cast<DWORD>((stored.size() + 1) * sizeof(char16_t)));
}

// A text value of at most maxChars characters; a longer or non-text value
// reads as missing.
bool readText(HKEY key, const char16_t* valueName, DWORD maxChars, std::u16string* text) {
  // The buffer has maxChars + 2 units, but the query may fill only maxChars + 1, so the last unit
  // stays NUL. A longer value fails the query and reads as missing.
  std::vector<char16_t> buffer(maxChars + 2, u'\0');
  DWORD size = static_cast<DWORD>((maxChars + 1) * sizeof(char16_t));
  DWORD type = 0;
  if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::size_t units = size / sizeof(char16_t);
  std::size_t length = lockvane::text::U16Length(buffer.data(), units);
  // Length stops at the first NUL. With maxChars 16, a 17-unit value stored without a NUL fills
  // the buffer, measures 17 and is rejected.
  if (length > maxChars) return false;
  text->assign(buffer.data(), length);
  return true;
}

// Creates (or opens) the slot's key for writing; NULL on failure.
HKEY createSlotKey(int slot) {
  const std::u16string path = slotKeyPath(slot);
  if (path.empty()) return nullptr;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

bool storable(std::u16string_view name, std::u16string_view folder) {
  // The length limits are the ones ReadCloudSlot reads Name and FolderPath with, so a stored pair
  // fits them.
  return !name.empty() && !folder.empty() && name.size() <= kCloudBoxNameMax && folder.size() <= kCloudFolderPathMax;
}

void writeSlot(int slot, int flag, std::u16string_view name, std::u16string_view folder, bool autoMount) {
  HKEY key = createSlotKey(slot);
  if (key == nullptr) return;
  // Single failures are not reported: the slot then reads as absent.
  writeText(key, u"Flag", decimal(flag));
  writeText(key, u"Name", name);
  writeText(key, u"FolderPath", folder);
  writeText(key, u"AutoMount", autoMount ? u"Yes" : u"No");
  RegCloseKey(key);
}

}  // namespace

std::u16string CloudSlotKeyName(int slot) {
  if (!IsCloudSlot(slot)) return {};
  const bool user = slot >= kFirstUserCloudSlot;
  const int number = user ? slot - kFirstUserCloudSlot : slot;
  // User slots count from 0 at kFirstUserCloudSlot. The number is written as three digits,
  // hundreds first, so 5 becomes 005 and 42 becomes 042, giving names such as csbData005 or
  // csbUData042.
  std::u16string name = user ? u"csbUData" : u"csbData";
  name += static_cast<char16_t>(u'0' + number / 100);
  name += static_cast<char16_t>(u'0' + number / 10 % 10);
  name += static_cast<char16_t>(u'0' + number % 10);
  return name;
}

char ReadCloudMountPoint() {
  HKEY key = nullptr;
  std::vector<char16_t> value;
  bool read = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCloudSlotsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExW(key, u"MountPoint", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The buffer gets one unit past the stored size, left zero, so the text ends in a NUL even
      // when it was stored without one.
      value.assign(size / sizeof(char16_t) + 1, u'\0');
      read = RegQueryValueExW(key, u"MountPoint", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
             ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  // A missing or non-text MountPoint is reset to ?: and reads as no letter.
  if (!read) {
    WriteCloudMountPoint(0);
    return 0;
  }
  // Only the first unit counts, in the case it was stored; ?: and an empty value give 0.
  return isAsciiLetter(value[0]) ? static_cast<char>(value[0]) : 0;
}

int WriteCloudMountPoint(char letter) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCloudSlotsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return 0;
  }
  std::u16string text = u"?:";
  // A letter is stored upper-cased with a colon, so 'e' becomes E:; any other value, 0 included,
  // becomes ?:.
  if (isAsciiLetter(static_cast<unsigned char>(letter))) {
    text[0] = static_cast<char16_t>(letter >= 'a' ? letter - 'a' + 'A' : letter);
  }
  const LSTATUS result = RegSetValueExW(key, u"MountPoint", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

int WriteCloudServiceSlot(int slot, BYTE autoMount) {
  // Service slots take their own number as Flag. User slots return 0, as does a snapshot whose
  // name or folder is empty or too long.
  if (slot < 0 || slot >= kFirstUserCloudSlot) return 0;
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  if (!storable(entry.name, entry.folder)) return 0;
  writeSlot(slot, slot, entry.name, entry.folder, autoMount != 0);
  return 1;
}

int AddUserCloudSlot(int flag, const WCHAR* name, const WCHAR* folder) {
  if (name == nullptr || folder == nullptr || !storable(name, folder)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int freeSlot = -1;
  // Every slot is scanned even after a free one is found, so a clash anywhere is caught. User
  // slots are read from the registry; service slots come from the snapshot, and only when created
  // with a name and a folder.
  for (int slot = 0; slot < kCloudSlotCount; ++slot) {
    std::u16string slotName;
    std::u16string slotFolder;
    if (slot >= kFirstUserCloudSlot) {
      WCHAR storedName[kCloudBoxNameMax + 1];
      WCHAR storedFolder[kCloudFolderPathMax + 1];
      // A user slot that does not read back in full counts as free; the lowest such slot is kept.
      if (!ReadCloudSlot(slot, storedName, storedFolder, nullptr, nullptr)) {
        if (freeSlot < 0) freeSlot = slot;
        continue;
      }
      slotName = storedName;
      slotFolder = storedFolder;
    } else {
      const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
      if (!entry.created || entry.name.empty() || entry.folder.empty()) continue;
      slotName = entry.name;
      slotFolder = entry.folder;
    }
    // Within a slot, name is checked before folder, so a slot matching both gives -2.
    if (U16EqualsNoCase(slotName, name)) return -2;
    if (U16EqualsNoCase(slotFolder, folder)) return -3;
  }
  // The folder test comes after the clash scan and before the free-slot test. A clash outranks a
  // missing folder (0) or a denied one (-4), and both outrank a full table (-1).
  if (lockvane::cloud::pathAccess(folder) != 0) return errno == EACCES ? -4 : 0;
  if (freeSlot < 0) return -1;
  writeSlot(freeSlot, flag, name, folder, false);
  return freeSlot;
}

int SetCloudSlotAutoMount(int slot, BYTE autoMount) {
  if (!IsCloudSlot(slot)) return 0;
  const CloudBoxEntry entry = CloudBoxEntrySnapshot(slot);
  // Only a slot whose snapshot has a name and a folder is changed; the key's other values are
  // kept.
  if (entry.name.empty() || entry.folder.empty()) return 0;
  HKEY key = createSlotKey(slot);
  if (key != nullptr) {
    writeText(key, u"AutoMount", autoMount ? u"Yes" : u"No");
    RegCloseKey(key);
  }
  return 1;
}

int SetCloudSlotFolder(int slot, const WCHAR* folder) {
  // Only the service slots have a folder that follows the client.
  if (folder == nullptr || slot < 0 || slot >= kFirstUserCloudSlot) return 0;
  const std::u16string text(folder);
  if (text.empty() || text.size() > kCloudFolderPathMax) return 0;
  HKEY key = createSlotKey(slot);
  if (key != nullptr) {
    writeText(key, u"FolderPath", text);
    RegCloseKey(key);
  }
  return 1;
}

bool ReadCloudSlot(int slot, WCHAR* name, WCHAR* folder, BYTE* autoMount, int* flag) {
  const std::u16string path = slotKeyPath(slot);
  if (path.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::u16string flagText, nameText, folderText, autoText;
  // All four values must read as text within their limits; otherwise the slot counts as absent and
  // no output is touched.
  const bool all = readText(key, u"Flag", kFlagMax, &flagText) && readText(key, u"Name", kCloudBoxNameMax, &nameText) &&
                   readText(key, u"FolderPath", kCloudFolderPathMax, &folderText) &&
                   readText(key, u"AutoMount", kAutoMountMax, &autoText);
  RegCloseKey(key);
  if (!all) return false;
  if (name) lockvane::text::U16CopyToField(name, kCloudBoxNameMax + 1, nameText);
  if (folder) lockvane::text::U16CopyToField(folder, kCloudFolderPathMax + 1, folderText);
  // AutoMount compares without case, so yes and YES both count; anything else gives 0.
  if (autoMount) *autoMount = U16EqualsNoCase(autoText, u"Yes") ? 1 : 0;
  if (flag) *flag = parseDecimal(flagText);
  return true;
}

int DeleteCloudSlot(int slot) {
  const std::u16string path = slotKeyPath(slot);
  if (path.empty()) return 0;
  return DeleteRegistryTree(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS ? 1 : 0;
}
