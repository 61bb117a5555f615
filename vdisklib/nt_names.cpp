/*
 * Builds the driver's device names and converts image paths between Win32 and NT form.
 */
#include "vdisklib/nt_names.h"

#include "platform/text/utf16.h"
#include "platform/vdiskdriver/control_codes.h"

namespace lockvane::vdisk {

std::u16string DeviceName(DWORD deviceNumber, bool cdrom) {
  return std::u16string(kVirtualDiskDevicePrefix) + (cdrom ? u"Cd" : u"") +
         text::Utf8ToUtf16(std::to_string(deviceNumber));
}

std::u16string NtNameOfImage(std::u16string_view path) {
  if (path.empty() || path[0] != u'\\') return u"\\??\\" + std::u16string(path);
  if (path.size() >= 2 && path[1] == u'\\') return u"\\??\\UNC" + std::u16string(path.substr(1));
  return std::u16string(path);
}

std::u16string Win32PathOfNtName(std::u16string_view name) {
  constexpr std::u16string_view kUnc = u"\\??\\UNC";
  constexpr std::u16string_view kDos = u"\\??\\";
  if (name.size() >= kUnc.size() && text::U16EqualsNoCase(name.substr(0, kUnc.size()), kUnc)) {
    std::u16string_view rest = name.substr(kUnc.size());
    std::size_t slash = rest.find(u'\\');
    return u"\\\\" + std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1));
  }
  if (name.size() >= kDos.size() && name.substr(0, kDos.size()) == kDos) return std::u16string(name.substr(kDos.size()));
  return std::u16string(name);
}

}  // namespace lockvane::vdisk
