/*
 * Implements VolumeProbe against the running system: drive types, letters, names and space come
 * from the platform's drive calls, image status from the virtual-disk library, and trailers from
 * the safety-box helpers. A path starting with a letter and a colon takes the drive calls; any
 * other path is a host folder, looked at through the host file system or the sync-folder look. One
 * process-wide instance serves every caller and keeps no state between calls.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstring>
#include <string>

#include "core/localbox/safety_box_container.h"
#include "core/system/console_user_hive.h"
#include "core/system/person_folders.h"
#include "core/system/sync_folder_look.h"
#include "core/system/system_utils.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/volume_probe.h"
#include "platform/drives/dos_devices.h"
#include "platform/fileapi/file_api.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::shell {
namespace {

std::u16string root(char letter) {
  std::u16string path(1, static_cast<char16_t>(letter));
  return path + u":\\";
}

// "X:" and below; anything else names a host folder (the sync folders of
// this machine's cloud clients).
bool isDrivePath(const std::u16string& path) {
  // Needs at least two units and an ASCII letter before the colon, so c: passes while 1: or a bare
  // folder name does not.
  return path.size() >= 2 && path[1] == u':' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

std::string lettersOf(const char letters[26]) {
  std::string out;
  // At most 26 letters are read, stopping at the first zero, so a full array needs no terminator.
  for (int i = 0; i < 26 && letters[i] != 0; ++i) out += letters[i];
  return out;
}

class SystemVolumeProbeImpl : public VolumeProbe {
 public:
  UINT DriveType(char letter) override { return GetDriveTypeW(root(letter).c_str()); }
  std::string NetworkDriveLetters() override {
    char letters[26] = {};
    // Network letters come from the console user's hive, g_userHive, rather than from the calling
    // process.
    ListNetworkDriveLetters(g_userHive, letters);
    return lettersOf(letters);
  }
  std::string DriveLetters(bool inUse) override {
    char letters[26] = {};
    ListDriveLetters(letters, inUse ? 1 : 0);
    return lettersOf(letters);
  }
  int IsRemovableDrive(char letter) override { return ::IsRemovableDrive(static_cast<WCHAR>(letter)); }
  bool SupportsSparseFiles(char letter) override { return ::SupportsSparseFiles(static_cast<WCHAR>(letter)) != 0; }
  int VirtualDiskStatus(char letter, std::u16string* imagePath) override {
    WCHAR path[260] = {};
    // Only a positive status copies the image path out, capped at 260 units; zero or a negative
    // status leaves *imagePath untouched.
    const int status = QM_VirtualDiskStatus(letter, path, 260);
    if (status > 0 && imagePath != nullptr) imagePath->assign(path);
    return status;
  }
  bool VolumeInformation(char letter, std::u16string* volumeName, std::u16string* fileSystem) override {
    WCHAR name[64] = {};
    WCHAR system[64] = {};
    DWORD serial = 0, maxLength = 0, flags = 0;
    if (!GetVolumeInformationW(root(letter).c_str(), name, 64, &serial, &maxLength, &flags, system, 64)) return false;
    if (volumeName != nullptr) volumeName->assign(name);
    if (fileSystem != nullptr) fileSystem->assign(system);
    return true;
  }
  bool DiskSpace(char letter, std::uint64_t* freeToCaller, std::uint64_t* total) override {
    ULONGLONG available = 0, bytes = 0, totalFree = 0;
    // The first figure is what the calling user may use, which can be less than the disk's total
    // free bytes.
    if (!GetDiskFreeSpaceExW(root(letter).c_str(), &available, &bytes, &totalFree)) return false;
    if (freeToCaller != nullptr) *freeToCaller = available;
    if (total != nullptr) *total = bytes;
    return true;
  }
  bool FolderDiskSpace(const std::u16string& folder, std::uint64_t* freeToCaller, std::uint64_t* total) override {
    if (isDrivePath(folder)) {
      ULONGLONG available = 0, bytes = 0, totalFree = 0;
      if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &bytes, &totalFree)) return false;
      if (freeToCaller != nullptr) *freeToCaller = available;
      if (total != nullptr) *total = bytes;
      return true;
    }
    // A sync folder: the person's, looked at with their rights, and never
    // waited for long (the panel answers a click).
    const core::SyncFolderLook look = core::LookAtSyncFolder(folder, core::kSyncLookRefreshWaitMs);
    // When the look cannot learn the space within kSyncLookRefreshWaitMs, the call fails rather
    // than reporting zeros.
    if (!look.spaceKnown) return false;
    if (freeToCaller != nullptr) *freeToCaller = look.available;
    if (total != nullptr) *total = look.total;
    return true;
  }
  bool FileExists(const std::u16string& path) override {
    // Other paths are mapped to a host path first; an empty or unmappable path counts as absent.
    if (isDrivePath(path)) return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::string host;
    struct stat info{};
    return !path.empty() && core::ToHostPath(path, &host) && ::stat(host.c_str(), &info) == 0;
  }
  bool IsReadOnlyFile(const std::u16string& path) override {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  bool FileSize(const std::u16string& path, std::uint64_t* size) override {
    std::string host;
    struct stat info{};
    // Every path, drive or not, is mapped to a host path and sized with stat, so one that cannot
    // be mapped fails.
    if (!core::ToHostPath(path, &host) || ::stat(host.c_str(), &info) != 0) return false;
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
  }
  DWORD ReadTrailer(const std::u16string& path, SafetyBoxTrailer* trailer) override {
    return ReadSafetyBoxTrailer(path.c_str(), trailer);
  }
  DWORD WriteTrailer(const std::u16string& path, const SafetyBoxTrailer& trailer) override {
    return WriteSafetyBoxTrailer(path.c_str(), &trailer);
  }
};

}  // namespace

VolumeProbe& SystemVolumeProbe() {
  // Built on the first call and shared by every caller afterwards.
  static SystemVolumeProbeImpl probe;
  return probe;
}

}  // namespace lockvane::shell
