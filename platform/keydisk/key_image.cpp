#include "platform/keydisk/key_image.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/qmdisk.h"
#include "platform/disks/device.h"
#include "platform/disks/plug.h"
#include "platform/win32/errors.h"

namespace lockvane::keydisk {
namespace {

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

std::string randomSerial() {
  BYTE bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (BYTE b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace

bool CreateKeyImage(const KeyImageOptions& o, KeyImage* result) {
  const ULONGLONG bytes = o.sizeMiB << 20;
  const ULONGLONG total = disks::GeometryForBytes(bytes).cylinders * 255 * 63;
  const ULONGLONG reserved = 63 + (static_cast<ULONGLONG>(o.hiddenMiB) + o.secondMiB) * 2048;
  if (o.path.empty() || o.hiddenMiB == 0 || total <= reserved || total > 0xFFFFFFFFull) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const ULONGLONG partitionMiB = (total - reserved) / 2048;
  if (partitionMiB < 33) return fail(ERROR_INVALID_PARAMETER);
  if (o.secondMiB && o.secondMiB < 33) return fail(ERROR_INVALID_PARAMETER);

  int fd = open(o.path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(errno));
  bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  close(fd);
  std::string serial = o.serial.empty() ? randomSerial() : o.serial;
  auto discard = [&](DWORD error) {
    unlink(o.path.c_str());
    unlink(disks::SerialSidecarPath(o.path).c_str());
    return fail(error);
  };
  if (!sized || serial.empty() || !disks::WriteSerialSidecar(o.path, serial)) return discard(ERROR_GEN_FAILURE);

  char letter = 0;
  int disk = disks::PlugImage(o.path, o.letter, &letter);
  if (disk < 0 || !letter) {
    if (disk >= 0) disks::Unplug(disk);
    return discard(disk < 0 ? GetLastError() : ERROR_NO_MORE_ITEMS);
  }
  const BYTE* key = o.secondKey.empty() ? nullptr : o.secondKey.data();
  LONG rc = QM_SetPartition(letter, o.label.empty() ? nullptr : o.label.c_str(), "SECOND", 0,
                            static_cast<DWORD>(partitionMiB), o.hiddenMiB, o.secondMiB, 0, 0, key,
                            static_cast<LONG>(o.secondKey.size()), 1);
  if (rc != 0) {
    disks::Unplug(disk);
    return discard(ERROR_GEN_FAILURE);
  }
  if (!o.leavePlugged) disks::Unplug(disk);
  if (result) {
    result->disk = disk;
    result->letter = letter;
    result->serial = serial;
  }
  return true;
}

}  // namespace lockvane::keydisk
