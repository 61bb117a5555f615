/*
 * Asks the driver which image a letter's disk is attached to and writes its Win32 path,
 * NUL-terminated, into the caller's buffer, returning the path's length in UTF-16 units. It
 * returns 0 when the driver refuses the query, and -1 when the volume cannot be opened, the answer
 * is short, the buffer is null or too small, or anything throws.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/vdiskdriver/virtual_disk_file_info.h"
#include "platform/volumes/volume_io.h"
#include "platform/win32/export_boundary.h"
#include "vdisklib/nt_names.h"
#include "vdisklib/qm_virtual_disk.h"

using namespace lockvane;

extern "C" __attribute__((visibility("default"))) int QM_VirtualDiskStatus(char letter, WCHAR* imagePath,
                                                                         DWORD capacity) try {
  volumes::VolumeHandle volume;
  if (!volumes::OpenVolume(letter, &volume)) return -1;
  std::vector<std::uint8_t> answer(vdiskdriver::kFileInfoQueryBytes, 0);
  DWORD returned = 0;
  BOOL queried = volumes::VolumeIoControl(volume, IOCTL_FILE_DISK_QUERY_FILE, nullptr, 0, answer.data(),
                                          static_cast<DWORD>(answer.size()), &returned);
  volumes::CloseVolume(&volume);
  if (!queried) return 0;
  if (returned < vdiskdriver::kFileInfoQueryMinimum || imagePath == nullptr) return -1;
  // The name's little-endian byte length is clamped to the bytes returned after the name offset
  // and then halved: 40 bytes with 30 returned give 15 units.
  std::size_t nameLength = static_cast<std::size_t>(answer[588] | (answer[589] << 8));
  nameLength = std::min(nameLength, static_cast<std::size_t>(returned) - vdiskdriver::kFileInfoNameOffset) / 2;
  std::u16string name(nameLength, u'\0');
  for (std::size_t i = 0; i < nameLength; ++i)
    name[i] = static_cast<char16_t>(answer[590 + 2 * i] | (answer[591 + 2 * i] << 8));
  name.resize(text::U16Length(name.c_str(), name.size()));
  std::u16string path = vdisk::Win32PathOfNtName(name);
  // Only the low 16 bits of capacity count: 0x10010 allows 16 units, which is room for a 15-unit
  // path plus its terminator.
  std::size_t units = capacity & 0xFFFF;
  if (path.size() + 1 > units) return -1;  // never written past the caller's buffer
  std::memcpy(imagePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<int>(path.size());
} catch (...) {
  return lockvane::win32::FailFromException<int>(-1);
}
