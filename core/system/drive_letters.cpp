/*
 * Drive-letter queries and volume actions, all routed through the volume services object.
 * ListDriveLetters merges the network mappings remembered in the user hive with each root's drive
 * type, so a letter counts as free only when it has no root and no remembered mapping. The other
 * calls build a root path from a letter and ask the same services about removability, sparse
 * files, formatting or an Explorer refresh.
 */
#include <cstring>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"

namespace {

// Writes "X:\" into the caller's four-unit buffer and returns it, so a call can pass the root
// inline.
const char16_t* rootOf(WCHAR letter, char16_t root[4]) {
  root[0] = letter;
  root[1] = u':';
  root[2] = u'\\';
  root[3] = u'\0';
  return root;
}

bool isLetter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Upper-cases ASCII letters only; every other character passes unchanged.
WCHAR upper(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c; }

}  // namespace

LONG ListNetworkDriveLetters(HKEY hive, char letters[26]) {
  if (letters == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::memset(letters, 0, 26);
  HKEY network = nullptr;
  const LONG opened = RegOpenKeyExW(hive != nullptr ? hive : HKEY_CURRENT_USER, u"Network", 0, KEY_READ, &network);
  if (opened != 0) return opened;
  std::size_t count = 0;
  // At most 25 letters are stored, so letters[25] stays 0 and the array reads as a NUL-terminated
  // string for strchr in ListDriveLetters.
  for (DWORD index = 0; count < 25; ++index) {
    char16_t name[8];
    DWORD size = 8;
    const LONG r = RegEnumKeyExW(network, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    // Names too long for the 8-unit buffer are skipped, and enumeration moves on to the next
    // index.
    if (r == static_cast<LONG>(ERROR_MORE_DATA)) continue;  // not a drive letter
    if (r != 0) break;
    if (size == 0 || !isLetter(name[0])) continue;
    const char letter = static_cast<char>(upper(name[0]));
    // Duplicates such as "z" and "Z" are kept once, in enumeration order.
    if (std::memchr(letters, letter, count) == nullptr) letters[count++] = letter;
  }
  RegCloseKey(network);
  return 0;
}

void ListDriveLetters(char letters[26], int mode) {
  if (letters == nullptr) return;
  std::memset(letters, 0, 26);
  if (mode != 0 && mode != 1) return;
  char network[26];
  // If the Network key cannot be opened, the memset inside ListNetworkDriveLetters has already
  // zeroed network, so only the drive types decide.
  ListNetworkDriveLetters(g_userHive, network);
  const auto& services = lockvane::core::GetVolumeServices();
  std::size_t count = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    char16_t root[4];
    const bool noRoot = services.driveType(rootOf(static_cast<WCHAR>(letter), root)) == DRIVE_NO_ROOT_DIR;
    const bool persistentNetwork = std::strchr(network, letter) != nullptr;
    const bool free = noRoot && !persistentNetwork;
    // Mode 0 collects free letters and mode 1 taken ones. For example, a DVD drive at D and a
    // mapped but disconnected M are both left out in mode 0 and both listed in mode 1.
    if ((mode == 0) == free) letters[count++] = letter;
  }
}

int IsRemovableDrive(WCHAR letter) {
  const auto& services = lockvane::core::GetVolumeServices();
  char16_t root[4];
  const UINT type = services.driveType(rootOf(letter, root));
  if (type == DRIVE_REMOVABLE) return 1;
  // Drive types other than removable or fixed give 2. Fixed disks on a 1394 or USB bus count as
  // removable and give 1.
  if (type != DRIVE_FIXED) return 2;
  const int bus = services.busType(upper(letter));
  return (bus == lockvane::core::kBusType1394 || bus == lockvane::core::kBusTypeUsb) ? 1 : 0;
}

BOOL SupportsSparseFiles(WCHAR letter) {
  char16_t root[4];
  DWORD flags = 0;
  if (!lockvane::core::GetVolumeServices().volumeFlags(rootOf(letter, root), &flags)) return FALSE;
  return (flags & FILE_SUPPORTS_SPARSE_FILES) != 0 ? TRUE : FALSE;
}

void RefreshExplorerWindows() { lockvane::core::GetVolumeServices().refreshExplorer(); }

int FormatVolume(WCHAR letter, const char16_t* fileSystem) {
  // Non-letters and an empty file-system name are rejected before the volume is touched.
  if (!isLetter(letter) || fileSystem == nullptr || fileSystem[0] == u'\0') return 0;
  const auto& services = lockvane::core::GetVolumeServices();
  char16_t root[4];
  const UINT type = services.driveType(rootOf(upper(letter), root));
  // Removable and fixed drives get different media codes for formatVolume; any other drive type is
  // not formatted.
  int mediaType;
  if (type == DRIVE_REMOVABLE)
    mediaType = 11;
  else if (type == DRIVE_FIXED)
    mediaType = 12;
  else
    return 0;
  return services.formatVolume(upper(letter), fileSystem, mediaType) ? 1 : 0;
}
