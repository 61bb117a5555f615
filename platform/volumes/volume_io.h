#pragma once
// Opening a volume ("\\.\X:") and sending it control codes. A letter linked
// to a virtual-disk device reaches the virtual-disk driver (and the file
// system it mounted); every other volume answers no control code.
#include <string>

#include "platform/win32/types.h"

namespace lockvane::volumes {

struct VolumeHandle {
  char letter = 0;
  std::u16string target;  // the letter's DOS-device target
  int driver = -1;        // connection to the virtual-disk driver, or -1
};

// Fails with ERROR_FILE_NOT_FOUND when the letter is not defined or its
// driver device does not exist (driver not running).
bool OpenVolume(char letter, VolumeHandle* handle);
void CloseVolume(VolumeHandle* handle);

// DeviceIoControl on an open volume: FALSE with the last error set.
BOOL VolumeIoControl(const VolumeHandle& handle, DWORD code, const void* in, DWORD inLength, void* out,
                     DWORD outLength, DWORD* returned);

}  // namespace lockvane::volumes

namespace lockvane::volumes {

// GetCompressedFileSize: the bytes a file really occupies on its drive
// (a sparse container less than its length). False when it cannot be read.
bool CompressedFileSize(std::u16string_view win32Path, ULONGLONG* size);

}  // namespace lockvane::volumes

namespace lockvane::volumes {

// FSCTL_SET_ZERO_DATA on a file: bytes [offset, beyondFinalZero) read as
// zero afterwards and stop taking room (a hole). The file keeps its size.
// False with the last error set.
bool ZeroFileRange(std::u16string_view win32Path, ULONGLONG offset, ULONGLONG beyondFinalZero);

}  // namespace lockvane::volumes

namespace lockvane::volumes {

// The same on a file opened once for many ranges ("\\.\" and the path, for
// reading and writing). The open file stays the file it was: a container
// removed and made again under its name is another file.
// OpenForZeroing: -1 with the last error set.
int OpenForZeroing(std::u16string_view win32Path);
// Fails with ERROR_SHARING_VIOLATION while the virtual-disk driver has the
// file open.
bool ZeroOpenFileRange(int file, ULONGLONG offset, ULONGLONG beyondFinalZero);
// True when the path names the open file.
bool IsSameFile(int file, std::u16string_view win32Path);
void CloseForZeroing(int file);

}  // namespace lockvane::volumes
