/*
 * Holds the process-wide set of drive and volume functions and the path helpers built on it.
 * g_services starts as the defaults, which ask the drive table, GetDriveTypeW,
 * GetVolumeInformationW and FormatEx. SetVolumeServices swaps the whole set under g_lock and
 * returns the old one. ToHostPath passes paths without a drive letter through as UTF-8 and sends
 * drive paths to the current hostPath entry. PathInFolder compares lexically normalized absolute
 * host paths component by component.
 */
#include "core/system/volume_services.h"

#include <mutex>

#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/text/utf16.h"
#include "platform/volumes/format_ex.h"

namespace lockvane::core {
namespace {

bool isDrivePath(std::u16string_view path) {
  return path.size() >= 2 && path[1] == u':' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

UINT defaultDriveType(const char16_t* root) { return GetDriveTypeW(root); }

BOOL defaultVolumeFlags(const char16_t* root, DWORD* flags) {
  return GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, flags, nullptr, 0);
}

// Gives -1 for letters outside ASCII, unknown drives, drives with no physical disk and unplugged
// disks; any other disk reports only USB or SATA.
int defaultBusType(char16_t letter) {
  drives::DriveRecord drive;
  drives::DiskRecord disk;
  if (letter > 0x7F || !drives::GetDrive(static_cast<char>(letter), &drive) || drive.physicalDrive < 0 ||
      !drives::GetDisk(drive.physicalDrive, &disk) || !disk.plugged)
    return -1;
  return disk.usb ? kBusTypeUsb : kBusTypeSata;
}

bool defaultHostPath(std::u16string_view path, std::string* host) { return drives::ToHostPath(path, host); }
// FormatEx reports its outcome only through the callback, on the calling thread.
thread_local bool t_formatDone = false;
thread_local BOOLEAN t_formatSucceeded = 0;

BOOLEAN formatCallback(int command, DWORD, void* actionInfo) {
  if (command == FMIFS_DONE) {
    t_formatDone = true;
    t_formatSucceeded = actionInfo != nullptr ? *static_cast<const BOOLEAN*>(actionInfo) : 0;
  }
  return TRUE;  // go on
}

BOOL defaultFormatVolume(char16_t letter, const char16_t* fileSystem, int mediaType) {
  const char16_t root[4] = {letter, u':', u'\\', u'\0'};
  t_formatDone = false;
  t_formatSucceeded = 0;
  FormatEx(root, static_cast<DWORD>(mediaType), fileSystem, u"", TRUE, 0, formatCallback);
  // A call that never reported FMIFS_DONE counts as failed, even though FormatEx returned.
  return t_formatDone && t_formatSucceeded != 0 ? TRUE : FALSE;
}
void defaultRefreshExplorer() {}

std::mutex g_lock;
VolumeServices g_services = DefaultVolumeServices();

}  // namespace

VolumeServices DefaultVolumeServices() {
  return VolumeServices{defaultDriveType, defaultVolumeFlags, defaultBusType,
                        defaultHostPath, defaultFormatVolume, defaultRefreshExplorer};
}

// Read without g_lock; any replacement is expected to happen before other callers start.
const VolumeServices& GetVolumeServices() { return g_services; }

VolumeServices SetVolumeServices(const VolumeServices& services) {
  std::lock_guard<std::mutex> guard(g_lock);
  VolumeServices old = g_services;
  g_services = services;
  return old;
}

bool ToHostPath(std::u16string_view path, std::string* host) {
  if (host == nullptr) return false;
  if (!isDrivePath(path)) {
    *host = text::Utf16ToUtf8(path);
    return true;
  }
  return GetVolumeServices().hostPath(path, host);
}

std::filesystem::path NormalHostPath(std::u16string_view path) {
  std::string host;
  // Relative or unresolvable paths give an empty path, which PathInFolder treats as not inside.
  if (path.empty() || !ToHostPath(path, &host) || host.empty() || host.front() != '/') return {};
  return std::filesystem::path(host).lexically_normal();
}

bool PathInFolder(std::u16string_view path, std::u16string_view folder) {
  const std::filesystem::path inner = NormalHostPath(path);
  const std::filesystem::path outer = NormalHostPath(folder);
  if (inner.empty() || outer.empty()) return false;
  auto i = inner.begin();
  // Example: the folder "/a/b/" and the path "/a/b/c" match on "/", "a" and "b", then the empty
  // trailing part ends the loop with true. The path "/a/bc" fails at "bc".
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) break;  // a trailing separator, always the last
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace lockvane::core
