/*
 * Opens a drive letter as a volume handle and forwards control codes to the virtual-disk driver
 * when the letter's DOS-device target names one of its devices; other volumes keep driver -1 and
 * refuse every code. The rest works on host files reached by Win32 path: the allocated size comes
 * from stat blocks, and zeroing punches holes with fallocate while the file keeps its length. The
 * zeroing helpers form an open, zero ranges, compare, close sequence, so one descriptor serves
 * many ranges.
 */
#include "platform/volumes/volume_io.h"

#include "platform/drives/dos_devices.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/win32/errors.h"

namespace lockvane::volumes {

bool OpenVolume(char letter, VolumeHandle* handle) {
  // Lowercase is folded, so 'c' and 'C' open the same volume. The handle is reset before any
  // check, so every failure leaves letter 0 and driver -1, which VolumeIoControl rejects.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  *handle = VolumeHandle{};
  if (letter < 'A' || letter > 'Z') {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  WCHAR name[3] = {static_cast<WCHAR>(letter), u':', 0};
  WCHAR target[1024];
  // A letter with no DOS-device target fails here with ERROR_FILE_NOT_FOUND.
  if (QueryDosDeviceW(name, target, 1024) == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  handle->letter = letter;
  handle->target = target;
  unsigned number = 0;
  bool cdrom = false;
  // Only a target the driver's name parser accepts gets a connection; the code-0 call checks that
  // the device answers before the handle keeps the connection.
  if (vdiskdriver::ParseDeviceName(handle->target, &number, &cdrom)) {
    int connection = vdiskdriver::ConnectDriver();
    DWORD returned = 0;
    if (connection < 0 || !vdiskdriver::DriverControl(connection, handle->target, 0, nullptr, 0, nullptr, 0, &returned)) {
      vdiskdriver::DisconnectDriver(connection);
      *handle = VolumeHandle{};
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    handle->driver = connection;
  }
  return true;
}

void CloseVolume(VolumeHandle* handle) {
  // Handles with driver -1 reach here too, as do non-driver volumes.
  vdiskdriver::DisconnectDriver(handle->driver);
  *handle = VolumeHandle{};
}

BOOL VolumeIoControl(const VolumeHandle& handle, DWORD code, const void* in, DWORD inLength, void* out,
                     DWORD outLength, DWORD* returned) {
  // Zeroed before any check, so every failing call reports 0 bytes.
  if (returned) *returned = 0;
  // Letter 0 marks a handle never opened or already closed; an open volume without a driver
  // connection fails with ERROR_INVALID_FUNCTION instead.
  if (handle.letter == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (handle.driver < 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return vdiskdriver::DriverControl(handle.driver, handle.target, code, in, inLength, out, outLength, returned);
}

}  // namespace lockvane::volumes

#include <sys/stat.h>

#include "platform/drives/host_path.h"

namespace lockvane::volumes {

bool CompressedFileSize(std::u16string_view win32Path, ULONGLONG* size) {
  std::string host;
  struct stat st {};
  if (!drives::ToHostPath(win32Path, &host) || stat(host.c_str(), &st) != 0) return false;
  *size = static_cast<ULONGLONG>(st.st_blocks) * 512;
  return true;
}

}  // namespace lockvane::volumes

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32/errors.h"

namespace lockvane::volumes {

bool ZeroFileRange(std::u16string_view win32Path, ULONGLONG offset, ULONGLONG beyondFinalZero) {
  std::string host;
  if (!drives::ToHostPath(win32Path, &host)) return false;
  // Ranges are half open. Equal bounds form an empty range: the file is still opened, so a missing
  // file still fails, but nothing is punched.
  if (beyondFinalZero < offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int fd = open(host.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  // KEEP_SIZE leaves the length alone; offset 4096 with beyondFinalZero 12288 frees 8192 bytes
  // that then read as zero.
  bool ok = beyondFinalZero == offset ||
            fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                      static_cast<off_t>(beyondFinalZero - offset)) == 0;
  if (!ok) SetLastError(Win32ErrorFromErrno(errno));
  close(fd);
  return ok;
}

int OpenForZeroing(std::u16string_view win32Path) {
  std::string host;
  if (!drives::ToHostPath(win32Path, &host)) return -1;
  int fd = open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) SetLastError(Win32ErrorFromErrno(errno));
  return fd;
}

bool ZeroOpenFileRange(int file, ULONGLONG offset, ULONGLONG beyondFinalZero) {
  if (file < 0 || beyondFinalZero < offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // An empty range returns before taking the lock, so it succeeds even while the driver holds the
  // file.
  if (beyondFinalZero == offset) return true;
  // The virtual-disk driver holds an open container locked: a container
  // opened again is no longer zeroed, whichever program opened it.
  if (flock(file, LOCK_EX | LOCK_NB) != 0) {
    SetLastError(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno));
    return false;
  }
  const bool punched = fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                                 static_cast<off_t>(beyondFinalZero - offset)) == 0;
  // errno is saved because flock(LOCK_UN) below may overwrite it.
  const int error = errno;
  flock(file, LOCK_UN);
  if (punched) return true;
  SetLastError(Win32ErrorFromErrno(error));
  return false;
}

bool IsSameFile(int file, std::u16string_view win32Path) {
  std::string host;
  struct stat named {}, opened {};
  // Device and inode are compared, so a file removed and made again under the same name gives
  // false.
  return file >= 0 && drives::ToHostPath(win32Path, &host) && ::stat(host.c_str(), &named) == 0 &&
         fstat(file, &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void CloseForZeroing(int file) {
  if (file >= 0) close(file);
}

}  // namespace lockvane::volumes
