/*
 * Implements the Win32 drive-letter calls (DOS device queries and definitions, drive type, logical
 * drive lists, volume information, free space and labels) on top of the drive table reached
 * through GetDrive, ListDrives, AddDrive, PutDrive and RemoveDrive. Wide names are converted to
 * UTF-8 to parse the letter, and the A variants shown convert to UTF-16 and call their W
 * counterparts. Most failures set the last error and return FALSE or 0; GetDriveType instead
 * returns DRIVE_NO_ROOT_DIR, and GetLogicalDriveStringsW returns the size it needs. Space comes
 * from counts stored with the drive or, failing those, from statvfs on the drive's host folder.
 */
#include "platform/drives/dos_devices.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <string>

#include "platform/drives/host_path.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

using lockvane::drives::DriveRecord;
using lockvane::text::Utf16ToUtf8;
using lockvane::text::Utf8ToUtf16;

namespace {

// A null pointer becomes an empty string, so a missing target reads as "".
std::string toUtf8(const WCHAR* s) { return s ? Utf16ToUtf8(std::u16string_view(s)) : std::string(); }

// ASCII only and independent of locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "X:" exactly (the DOS-device name of a drive letter).
bool letterOfDeviceName(const std::string& name, char* letter) {
  // Lower case is accepted and returned in upper case: "d:" gives 'D', while "D:\\" and "1:" fail.
  if (name.size() != 2 || name[1] != ':') return false;
  char c = upper(name[0]);
  if (c < 'A' || c > 'Z') return false;
  *letter = c;
  return true;
}

// "X:\" or "X:" (a drive root).
bool letterOfRoot(const std::string& root, char* letter) {
  std::string r = root;
  // Trims one trailing separator of either kind, so "c:/" and "C:\\" both give 'C'; a longer path
  // such as "C:\\x" fails.
  if (r.size() == 3 && (r[2] == '\\' || r[2] == '/')) r.resize(2);
  return letterOfDeviceName(r, letter);
}

// Separates a malformed root (ERROR_INVALID_NAME) from a well-formed letter with no drive
// (ERROR_PATH_NOT_FOUND).
bool findDrive(const std::string& root, DriveRecord* drive) {
  char letter = 0;
  if (!letterOfRoot(root, &letter)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!lockvane::drives::GetDrive(letter, drive)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// Copies text and its NUL into a buffer of `size` units.
template <typename Ch, typename Str>
bool copyOut(Ch* out, DWORD size, const Str& text) {
  // A null buffer means the caller does not want that field and counts as success. The size
  // includes the NUL, so "NTFS" needs 5 units.
  if (!out) return true;
  if (text.size() + 1 > size) return false;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return true;
}

struct Space {
  ULONGLONG free = 0;
  ULONGLONG total = 0;
};

// Stored counts are used alone only when both are set. Otherwise statvfs on the host folder
// supplies the missing half, and a stored count still overrides its own half. For example,
// f_bavail 1000 × f_frsize 4096 gives 4096000 free bytes. With no host folder and incomplete
// counts, the drive reports ERROR_NOT_READY.
bool measure(const DriveRecord& d, Space* space) {
  if (d.freeBytes && d.totalBytes) {
    space->free = *d.freeBytes;
    space->total = *d.totalBytes;
    return true;
  }
  if (d.hostFolder.empty()) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  struct statvfs st {};
  if (statvfs(d.hostFolder.c_str(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  space->free = d.freeBytes ? *d.freeBytes : static_cast<ULONGLONG>(st.f_bavail) * st.f_frsize;
  space->total = d.totalBytes ? *d.totalBytes : static_cast<ULONGLONG>(st.f_blocks) * st.f_frsize;
  return true;
}

// "\\Floppy" anywhere, matched case-sensitively, means removable. Otherwise "cd" in the last
// component, matched in any case, means CD-ROM, so "\\Device\\CdRom0" has leaf "cdrom0".
// Everything else is fixed.
UINT typeOfRawTarget(const std::string& target) {
  if (target.find("\\Floppy") != std::string::npos) return DRIVE_REMOVABLE;
  std::string lower = target;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t slash = lower.find_last_of('\\');
  std::string leaf = slash == std::string::npos ? lower : lower.substr(slash + 1);
  if (leaf.find("cd") != std::string::npos) return DRIVE_CDROM;
  return DRIVE_FIXED;
}

}  // namespace

// A null name lists every letter as "X:" with its own NUL; a name returns that drive's target.
// Both forms end with an extra NUL, so drives C and D give "C:\0D:\0\0" and a return of 7. If the
// whole string does not fit, the call sets ERROR_INSUFFICIENT_BUFFER and returns 0.
DWORD QueryDosDeviceW(const WCHAR* deviceName, WCHAR* targetPath, DWORD max) {
  std::u16string out;
  if (!deviceName) {
    for (const auto& d : lockvane::drives::ListDrives()) {
      out.push_back(static_cast<char16_t>(d.letter));
      out += u":";
      out.push_back(0);
    }
  } else {
    char letter = 0;
    DriveRecord drive;
    // A malformed name and an unknown letter both report ERROR_FILE_NOT_FOUND.
    if (!letterOfDeviceName(toUtf8(deviceName), &letter) || !lockvane::drives::GetDrive(letter, &drive)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    out = Utf8ToUtf16(drive.target);
    out.push_back(0);
  }
  out.push_back(0);
  if (!targetPath || out.size() > max) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), targetPath);
  return static_cast<DWORD>(out.size());
}

// Converts the whole multi-string, embedded NULs included, and returns its UTF-8 byte count, which
// exceeds the UTF-16 count for non-ASCII targets.
DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max) {
  std::u16string name = deviceName ? Utf8ToUtf16(deviceName) : std::u16string();
  std::u16string buffer(65536, 0);
  DWORD n = QueryDosDeviceW(deviceName ? name.c_str() : nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) return 0;
  buffer.resize(n);
  std::string out = Utf16ToUtf8(buffer);
  if (!targetPath || out.size() > max) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), targetPath);
  return static_cast<DWORD>(out.size());
}

BOOL DefineDosDeviceW(DWORD flags, const WCHAR* deviceName, const WCHAR* targetPath) {
  char letter = 0;
  if (!deviceName || !letterOfDeviceName(toUtf8(deviceName), &letter)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string target = toUtf8(targetPath);

  // With a target, removal needs a prefix match unless DDD_EXACT_MATCH_ON_REMOVE is set; with no
  // target, whatever is defined on the letter is removed.
  if (flags & DDD_REMOVE_DEFINITION) {
    DriveRecord drive;
    if (!lockvane::drives::GetDrive(letter, &drive)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    if (targetPath) {
      bool match = (flags & DDD_EXACT_MATCH_ON_REMOVE) ? drive.target == target
                                                       : drive.target.compare(0, target.size(), target) == 0;
      if (!match) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
      }
    }
    return lockvane::drives::RemoveDrive(letter) ? TRUE : FALSE;
  }

  if (target.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DriveRecord drive;
  drive.letter = letter;
  // A raw target is stored as given, with its type guessed from the text.
  if (flags & DDD_RAW_TARGET_PATH) {
    drive.target = target;
    drive.type = typeOfRawTarget(target);
  } else {
    // A subst drive: a folder of another letter shown as a drive.
    char hostLetter = 0;
    std::string rest;
    DriveRecord host;
    if (!lockvane::drives::SplitDrivePath(target, &hostLetter, &rest) || !lockvane::drives::GetDrive(hostLetter, &host)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    std::string hostFolder;
    if (!lockvane::drives::ToHostPath(target, &hostFolder)) return FALSE;
    drive = host;
    drive.letter = letter;
    drive.target = "\\??\\" + target;
    drive.hostFolder = hostFolder;
    drive.backing.clear();
    drive.backingOffset = 0;
    drive.backingLength = 0;
    drive.physicalDrive = -1;
  }
  return lockvane::drives::AddDrive(drive) ? TRUE : FALSE;
}

BOOL DefineDosDeviceA(DWORD flags, const char* deviceName, const char* targetPath) {
  std::u16string name = deviceName ? Utf8ToUtf16(deviceName) : std::u16string();
  std::u16string target = targetPath ? Utf8ToUtf16(targetPath) : std::u16string();
  return DefineDosDeviceW(flags, deviceName ? name.c_str() : nullptr, targetPath ? target.c_str() : nullptr);
}

// A null or malformed root and an unknown letter all give DRIVE_NO_ROOT_DIR; no last error is set.
UINT GetDriveTypeW(const WCHAR* rootPath) {
  char letter = 0;
  if (!rootPath || !letterOfRoot(toUtf8(rootPath), &letter)) return DRIVE_NO_ROOT_DIR;
  DriveRecord drive;
  if (!lockvane::drives::GetDrive(letter, &drive)) return DRIVE_NO_ROOT_DIR;
  return drive.type;
}

UINT GetDriveTypeA(const char* rootPath) {
  if (!rootPath) return DRIVE_NO_ROOT_DIR;
  std::u16string root = Utf8ToUtf16(rootPath);
  return GetDriveTypeW(root.c_str());
}

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  // Bit 0 is A, so drives C and D give 0b1100 = 12.
  for (const auto& d : lockvane::drives::ListDrives()) mask |= 1u << (d.letter - 'A');
  SetLastError(ERROR_SUCCESS);
  return mask;
}

// Each root is "X:\\" followed by a NUL, and the list ends with one more NUL. A null or short
// buffer gets back the count needed including that final NUL; success returns the count without
// it. For C and D that is 9 needed and 8 returned.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, WCHAR* buffer) {
  std::u16string out;
  for (const auto& d : lockvane::drives::ListDrives()) {
    out.push_back(static_cast<char16_t>(d.letter));
    out += u":\\";
    out.push_back(0);
  }
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (!buffer || bufferLength < needed) return needed;
  std::copy(out.begin(), out.end(), buffer);
  buffer[out.size()] = 0;
  return static_cast<DWORD>(out.size());
}

// A drive with no file system name fails with ERROR_UNRECOGNIZED_VOLUME, and a label or name that
// does not fit its buffer fails with ERROR_BAD_LENGTH. Case-preserved and Unicode flags are always
// set; NTFS adds case-sensitive search and persistent ACLs, and the record's sparse flag adds
// sparse-file support.
BOOL GetVolumeInformationW(const WCHAR* rootPath, WCHAR* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, WCHAR* fileSystemName,
                           DWORD fileSystemNameSize) {
  DriveRecord drive;
  if (!rootPath || !findDrive(toUtf8(rootPath), &drive)) return FALSE;
  if (drive.fileSystem.empty()) {
    SetLastError(ERROR_UNRECOGNIZED_VOLUME);
    return FALSE;
  }
  if (!copyOut(volumeName, volumeNameSize, Utf8ToUtf16(drive.label)) ||
      !copyOut(fileSystemName, fileSystemNameSize, Utf8ToUtf16(drive.fileSystem))) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (serialNumber) *serialNumber = drive.serial;
  if (maxComponentLength) *maxComponentLength = 255;
  if (fileSystemFlags) {
    DWORD f = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (drive.fileSystem == "NTFS") f |= FILE_CASE_SENSITIVE_SEARCH | FILE_PERSISTENT_ACLS;
    if (drive.sparse) f |= FILE_SUPPORTS_SPARSE_FILES;
    *fileSystemFlags = f;
  }
  return TRUE;
}

BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                           DWORD fileSystemNameSize) {
  if (!rootPath) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  std::u16string root = Utf8ToUtf16(rootPath);
  // 261-unit scratch buffers for the W call, which also writes serial, component length and flags
  // straight into the caller's pointers; the UTF-8 copies are then checked against the caller's
  // byte sizes.
  WCHAR name[261] = {};
  WCHAR fs[261] = {};
  if (!GetVolumeInformationW(root.c_str(), name, 261, serialNumber, maxComponentLength, fileSystemFlags, fs, 261)) {
    return FALSE;
  }
  if (!copyOut(volumeName, volumeNameSize, Utf16ToUtf8(name)) ||
      !copyOut(fileSystemName, fileSystemNameSize, Utf16ToUtf8(fs))) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(const WCHAR* directory, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes) {
  char letter = 0;
  std::string rest;
  DriveRecord drive;
  // Takes any path on the drive, not just its root, because SplitDrivePath supplies the letter.
  if (!directory || !lockvane::drives::SplitDrivePath(toUtf8(directory), &letter, &rest)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (!lockvane::drives::GetDrive(letter, &drive)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  Space space;
  if (!measure(drive, &space)) return FALSE;
  if (freeBytesAvailable) *freeBytesAvailable = space.free;
  if (totalBytes) *totalBytes = space.total;
  // The same free count is reported both as available to the caller and as total free.
  if (totalFreeBytes) *totalFreeBytes = space.free;
  return TRUE;
}

BOOL GetDiskFreeSpaceW(const WCHAR* rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                       DWORD* totalClusters) {
  DriveRecord drive;
  if (!rootPath || !findDrive(toUtf8(rootPath), &drive)) return FALSE;
  Space space;
  if (!measure(drive, &space)) return FALSE;
  // Fixed 4096-byte clusters of 8 × 512-byte sectors; 10 GiB free gives 2621440 clusters.
  constexpr ULONGLONG kCluster = 4096;
  // Counts clamp at 0xFFFFFFFF clusters, which is 16 TiB at this cluster size.
  auto clamp = [](ULONGLONG v) { return static_cast<DWORD>(std::min<ULONGLONG>(v, 0xFFFFFFFFull)); };
  if (sectorsPerCluster) *sectorsPerCluster = kCluster / 512;
  if (bytesPerSector) *bytesPerSector = 512;
  if (freeClusters) *freeClusters = clamp(space.free / kCluster);
  if (totalClusters) *totalClusters = clamp(space.total / kCluster);
  return TRUE;
}

// Like GetVolumeInformationW, this needs a file system name. A null label stores an empty one, and
// the record is written back through PutDrive.
BOOL SetVolumeLabelW(const WCHAR* rootPath, const WCHAR* volumeName) {
  DriveRecord drive;
  if (!rootPath || !findDrive(toUtf8(rootPath), &drive)) return FALSE;
  if (drive.fileSystem.empty()) {
    SetLastError(ERROR_UNRECOGNIZED_VOLUME);
    return FALSE;
  }
  drive.label = toUtf8(volumeName);
  return lockvane::drives::PutDrive(drive) ? TRUE : FALSE;
}
