/*
 * Implements Win32 attribute, delete and directory calls over host files. Each call maps its wide
 * path to a host path through ToHostPath, acts with POSIX calls, and turns errno into a Win32 last
 * error. Read-only follows the owner write bit and directory follows the file type. Hidden, system
 * and archive live in a four-byte extended attribute, stored low byte first.
 */
#include "platform/fileapi/file_api.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/drives/host_path.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

constexpr const char* kAttributeName = "user.lockvane.attrs";
// Only these bits are kept in the extended attribute. Read-only and directory come from the mode,
// and any other bit passed in is dropped.
constexpr DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

bool hostPathOf(const WCHAR* path, std::string* host) {
  // A null or empty path fails with ERROR_PATH_NOT_FOUND before ToHostPath, which would report
  // ERROR_BAD_PATHNAME for it.
  if (path == nullptr || path[0] == u'\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return lockvane::drives::ToHostPath(std::u16string_view(path), host);
}

bool failErrno() {
  SetLastError(Win32ErrorFromErrno(errno));
  return false;
}

DWORD storedBits(const std::string& host) {
  unsigned char bytes[4] = {};
  // The l-calls act on a symlink itself rather than its target. An attribute that is missing or
  // not four bytes long counts as no stored bits.
  if (lgetxattr(host.c_str(), kAttributeName, bytes, sizeof(bytes)) != sizeof(bytes)) return 0;
  const DWORD value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return value & kStoredBits;
}

bool storeBits(const std::string& host, DWORD bits) {
  // No bits means the attribute is removed rather than stored as zeros. A file that never had it
  // (ENODATA) still counts as success.
  if (bits == 0) {
    if (lremovexattr(host.c_str(), kAttributeName) == 0 || errno == ENODATA) return true;
    return failErrno();
  }
  const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  if (lsetxattr(host.c_str(), kAttributeName, bytes, sizeof(bytes), 0) == 0) return true;
  return failErrno();
}

}  // namespace

DWORD GetFileAttributesW(const WCHAR* path) {
  std::string host;
  if (!hostPathOf(path, &host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) {
    failErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = storedBits(host);
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // A file with no bit set reports FILE_ATTRIBUTE_NORMAL rather than 0.
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesW(const WCHAR* path, DWORD attributes) {
  std::string host;
  if (!hostPathOf(path, &host)) return FALSE;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return failErrno();
  // Symlinks are refused because chmod would follow the link to its target.
  if (S_ISLNK(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Setting read-only clears all three write bits. Clearing it restores only the owner's, so mode
  // 0444 becomes 0644. chmod runs only when the mode actually changes.
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && chmod(host.c_str(), mode) != 0) return failErrno();
  return storeBits(host, attributes & kStoredBits) ? TRUE : FALSE;
}

BOOL DeleteFileW(const WCHAR* path) {
  std::string host;
  if (!hostPathOf(path, &host)) return FALSE;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return failErrno();
  // Directories and files without owner write are refused with ERROR_ACCESS_DENIED. A symlink is
  // deleted whatever its mode.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) return failErrno();
  return TRUE;
}

BOOL RemoveDirectoryW(const WCHAR* path) {
  std::string host;
  if (!hostPathOf(path, &host)) return FALSE;
  if (rmdir(host.c_str()) == 0) return TRUE;
  // rmdir may report a non-empty directory as ENOTEMPTY or EEXIST, and both map to
  // ERROR_DIR_NOT_EMPTY.
  if (errno == ENOTEMPTY || errno == EEXIST) {
    SetLastError(ERROR_DIR_NOT_EMPTY);
    return FALSE;
  }
  return failErrno();
}

namespace lockvane::fileapi {

bool ListFolder(const WCHAR* folder, std::vector<std::u16string>* names) {
  std::string host;
  // A null output fails without setting a last error.
  if (names == nullptr || !hostPathOf(folder, &host)) return false;
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return failErrno();
  // names is cleared only after the folder opens, so a failure leaves it as it was.
  names->clear();
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(text::Utf8ToUtf16(entry->d_name));
  }
  closedir(dir);
  return true;
}

}  // namespace lockvane::fileapi
