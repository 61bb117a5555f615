/*
 * Formats a drive by sending its volume the NTFS format control code with the label as input, then
 * reports the outcome through the callback. Only a root such as "X:" with the file system name
 * NTFS, in any case, is tried; media type, quick flag and cluster size are ignored.
 */
#include "platform/volumes/format_ex.h"

#include <string>

#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"
#include "platform/volumes/volume_io.h"

void FormatEx(const WCHAR* driveRoot, DWORD, const WCHAR* fileSystemName, const WCHAR* label, BOOL, DWORD,
              PFMIFSCALLBACK callback) {
  using namespace lockvane;
  BOOLEAN ok = 0;
  if (driveRoot != nullptr && driveRoot[0] != 0 && driveRoot[1] == u':' && fileSystemName != nullptr &&
      text::U16EqualsNoCase(fileSystemName, u"NTFS")) {
    volumes::VolumeHandle volume;
    if (volumes::OpenVolume(static_cast<char>(driveRoot[0]), &volume)) {
      std::u16string name = label ? std::u16string(label) : std::u16string();
      std::string bytes;
      for (char16_t c : name) {
        // The label goes out as UTF-16 little-endian bytes: 'A' (0x0041) becomes 0x41, 0x00.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
      }
      DWORD returned = 0;
      ok = volumes::VolumeIoControl(volume, IOCTL_LOCKVANE_FORMAT_NTFS, bytes.data(), static_cast<DWORD>(bytes.size()),
                                    nullptr, 0, &returned)
               ? 1
               : 0;
      volumes::CloseVolume(&volume);
    }
  }
  // The callback runs even when nothing was tried, then with ok 0.
  if (callback != nullptr) callback(FMIFS_DONE, 0, &ok);
}
