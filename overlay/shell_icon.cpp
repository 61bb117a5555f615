#include "overlay/shell_icon.h"

#include <string_view>

#include "overlay/overlay_module.h"
#include "platform/drives/dos_devices.h"
#include "platform/module/module_file.h"
#include "platform/text/utf16.h"

namespace lockvane::overlay {
namespace {

constexpr std::u16string_view kVirtualDiskDevices = u"\\Device\\QMVirtualDisk";
constexpr std::u16string_view kMappedFileSystem = u"QMFS";

}  // namespace

bool IsVirtualDiskDrive(WCHAR letter) {
  const WCHAR device[] = {letter, u':', 0};
  WCHAR target[261] = {};
  if (QueryDosDeviceW(device, target, 261) == 0) return false;
  const std::u16string_view name(target, text::U16Length(target, 261));
  // The driver's disk and CD-ROM devices both live in its directory.
  return name.size() >= kVirtualDiskDevices.size() &&
         text::U16EqualsNoCase(name.substr(0, kVirtualDiskDevices.size()), kVirtualDiskDevices);
}

bool IsMappedFsDrive(WCHAR letter) {
  const WCHAR root[] = {letter, u':', u'\\', 0};
  WCHAR fileSystem[64] = {};
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 64)) return false;
  return text::U16EqualsNoCase(std::u16string_view(fileSystem, text::U16Length(fileSystem, 64)), kMappedFileSystem);
}

HRESULT CLVShellIcon::IsMemberOf(const WCHAR* path, DWORD /*attributes*/) {
  // The file manager asks for every item it shows: anything but a drive
  // root is turned away before any query.
  if (path == nullptr || text::U16Length(path, 4) != 3) return S_FALSE;
  WCHAR letter = path[0];
  if (letter >= u'a' && letter <= u'z') letter = static_cast<WCHAR>(letter - u'a' + u'A');
  try {
    return IsVirtualDiskDrive(letter) || IsMappedFsDrive(letter) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;  // a drive that cannot be asked is not marked
  }
}

HRESULT CLVShellIcon::GetOverlayInfo(WCHAR* iconFile, int iconFileSize, int* index, DWORD* flags) {
  if (iconFile == nullptr || iconFileSize <= 0) return E_INVALIDARG;
  if (index == nullptr || flags == nullptr) return E_POINTER;
  const DWORD size = static_cast<DWORD>(iconFileSize);
  DWORD written = 0;
  try {
    written = GetModuleFileNameW(g_module.instance(), iconFile, size);
  } catch (...) {
    written = 0;
  }
  // A cut path is not always terminated by the system: make sure it is.
  if (written == 0)
    iconFile[0] = 0;
  else if (written >= size)
    iconFile[size - 1] = 0;
  *index = 0;
  *flags = ISIOI_ICONFILE | ISIOI_ICONINDEX;
  return S_OK;
}

HRESULT CLVShellIcon::GetPriority(int* priority) {
  if (priority == nullptr) return E_POINTER;
  *priority = 0;
  return S_OK;
}

}  // namespace lockvane::overlay
