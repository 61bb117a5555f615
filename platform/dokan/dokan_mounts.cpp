// The drives the FUSE adapter has mounted: starting a drive's loop, listing
// the drives and removing them.
#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dokan/dokan_internal.h"
#include "platform/dokan/mount_folder.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/fuse/connection_abort.h"
#include "platform/fuse/request_watch.h"
#include "platform/handles/stale_mounts.h"
#include "platform/machine/machine_folder.h"
#include "platform/sessions/sessions.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::dokan {

namespace {

using detail::Instance;
using detail::MountedDrive;
using detail::mountedDrives;

std::string machineFolder() { return lockvane::machine::FolderPath().string(); }

// The running drives by letter.
std::mutex g_instancesLock;
std::map<char, Instance*> g_instances;

std::string optionSafe(std::u16string_view s) {
  std::string out;
  for (char c : text::Utf16ToUtf8(s))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') out += c;
  return out.empty() ? std::string("QMFS") : out;
}

// The drives this process serves, in mount order. A drive is listed once
// its loop can be ended, so whoever sees it listed can also remove it. A
// mount left by a server that died is not listed: nobody can remove it
// through this library, and a new mount on its letter takes it back.
std::vector<char> listedLetters() {
  std::vector<char> letters;
  const std::vector<MountedDrive> drives = mountedDrives();
  std::lock_guard<std::mutex> lock(g_instancesLock);
  for (const auto& drive : drives) {
    auto it = g_instances.find(drive.letter);
    if (it == g_instances.end() || it->second->fuse == nullptr) continue;
    if (std::find(letters.begin(), letters.end(), drive.letter) == letters.end()) letters.push_back(drive.letter);
  }
  return letters;
}

// Waits, 2 s at most, until the kernel has had every request it sent the
// drive answered. A file's last close sends its release after the close
// returns; unmounting ends the connection and drops what is still queued, so
// the file system would never hear of that close.
void waitForAnswers(const std::string& connection) {
  if (connection.empty()) return;
  const std::string waiting = "/sys/fs/fuse/connections/" + connection + "/waiting";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const int fd = ::open(waiting.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char text[24] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0 || std::atol(text) == 0 || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The user logged on at the console, as the owner of what a drive shows;
// root when there is none.
void consoleOwner(uid_t* uid, gid_t* gid) {
  *uid = 0;
  *gid = 0;
  std::string user;
  if (!lockvane::sessions::ConsoleUserName(&user)) return;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return;
  *uid = found->pw_uid;
  *gid = found->pw_gid;
}

// Threads for the requests that move data, when the caller leaves it to us.
constexpr unsigned kDefaultWorkers = 8;

// The kernel reads ahead of a FUSE file no more than 128 KiB by default, so a
// file read through costs a request per 128 KiB and the drive waits for the
// reader between them, though one request may carry a MiB. With a window of
// several MiB, the kernel asks for the next MiBs while the reader is still
// taking the last. Without the right to change it (not root) it stays as it
// was.
constexpr unsigned kReadAheadKiB = 4096;

void widenReadAhead(char letter) {
  std::string connection;
  for (const auto& drive : mountedDrives())
    if (drive.letter == letter) connection = drive.connection;  // the newest mount on the letter
  if (connection.empty()) return;
  const std::string setting = "/sys/class/bdi/0:" + connection + "/read_ahead_kb";
  const int fd = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string value = std::to_string(kReadAheadKiB);
  if (::write(fd, value.data(), value.size()) < 0) {
    // Kept at the kernel's default.
  }
  ::close(fd);
}

char letterOf(const WCHAR* mountPoint) {
  if (mountPoint == nullptr) return 0;
  const char16_t c = mountPoint[0];
  if (c >= u'a' && c <= u'z') return static_cast<char>(c - u'a' + 'A');
  if (c >= u'A' && c <= u'Z') return static_cast<char>(c);
  return 0;
}

}  // namespace

bool driveOwner(char letter, uid_t* uid) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  std::lock_guard<std::mutex> lock(g_instancesLock);
  auto it = g_instances.find(upper);
  if (it == g_instances.end()) return false;
  *uid = it->second->ownerUid;
  return true;
}

std::string mountFolderParent() {
  std::error_code ec;
  std::string base = machineFolder();
  std::filesystem::path canonical = std::filesystem::weakly_canonical(base, ec);
  if (!ec) base = canonical.string();
  return base + "/dokan";
}

std::string mountFolderFor(char letter) {
  return mountFolderParent() + "/" + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

}  // namespace lockvane::dokan

using namespace lockvane::dokan;
using namespace lockvane::dokan::detail;

int DokanMain(DOKAN_OPTIONS* options, DOKAN_OPERATIONS* operations) {
  if (options == nullptr || operations == nullptr || operations->CreateFile == nullptr ||
      operations->GetFileInformation == nullptr || operations->FindFiles == nullptr)
    return DOKAN_ERROR;
  const char letter = letterOf(options->MountPoint);
  if (letter == 0 || options->MountPoint[1] != u':') return DOKAN_DRIVE_LETTER_ERROR;
  if (DokanDriverVersion() == 0) return DOKAN_START_ERROR;

  auto instance = std::make_unique<Instance>();
  instance->options = options;
  instance->operations = operations;
  instance->folder = mountFolderFor(letter);
  consoleOwner(&instance->ownerUid, &instance->ownerGid);
  DokanReleaseAbandonedDrives();
  std::error_code ec;
  std::filesystem::create_directories(instance->folder, ec);
  if (ec) return DOKAN_MOUNT_POINT_ERROR;
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    if (g_instances.count(letter) != 0) return DOKAN_MOUNT_ERROR;
    g_instances[letter] = instance.get();
  }
  auto unregister = [&] {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    g_instances.erase(letter);
  };

  std::u16string fsName = u"QMFS";
  std::u16string label;
  DWORD serial = 0;
  if (operations->GetVolumeInformation) {
    WCHAR labelBuffer[64] = {}, name[64] = {};
    DWORD maxComponent = 0, flags = 0;
    DOKAN_FILE_INFO info{};
    info.DokanOptions = options;
    if (operations->GetVolumeInformation(labelBuffer, 64, &serial, &maxComponent, &flags, name, 64, &info) == 0) {
      fsName.assign(name, lockvane::text::U16Length(name, 64));
      label.assign(labelBuffer, lockvane::text::U16Length(labelBuffer, 64));
    }
  }
  // The letter appears in the drive table with the mount point as its folder.
  lockvane::drives::DriveRecord drive;
  drive.letter = letter;
  drive.target = std::string(kDriveTargetPrefix) + letter;
  drive.type = (options->Options & DOKAN_OPTION_REMOVABLE) ? DRIVE_REMOVABLE : DRIVE_FIXED;
  drive.fileSystem = lockvane::text::Utf16ToUtf8(fsName);
  drive.label = lockvane::text::Utf16ToUtf8(label);
  drive.serial = serial;
  if (operations->GetDiskFreeSpace) {
    ULONGLONG available = 0, total = 0, totalFree = 0;
    DOKAN_FILE_INFO info{};
    info.DokanOptions = options;
    if (operations->GetDiskFreeSpace(&available, &total, &totalFree, &info) == 0) {
      drive.freeBytes = available;
      drive.totalBytes = total;
    }
  }
  drive.hostFolder = instance->folder;
  if (!lockvane::drives::AddDrive(drive)) {
    unregister();
    return DOKAN_MOUNT_ERROR;
  }
  auto removeDrive = [&] { lockvane::drives::RemoveDrive(letter); };

  // Other users reach the drive, and the kernel checks their access against
  // the owner and modes the drive shows.
  const std::string fsOptions =
      "fsname=" + optionSafe(fsName) + ",subtype=" + kSubtype + ",allow_other,default_permissions";
  const char* argv[] = {"lockvane-dokan", "-o", fsOptions.c_str()};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  const fuse_operations fuseOps = makeOperations();
  fuse* f = fuse_new(&args, &fuseOps, sizeof fuseOps, instance.get());
  fuse_opt_free_args(&args);
  if (f == nullptr) {
    removeDrive();
    unregister();
    return DOKAN_START_ERROR;
  }
  if (fuse_mount(f, instance->folder.c_str()) != 0) {
    fuse_destroy(f);
    removeDrive();
    unregister();
    return DOKAN_MOUNT_POINT_ERROR;
  }
  bool removed;
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    removed = instance->removeRequested;
    if (!removed) instance->fuse = f;
  }
  if (removed) {
    unregister();
    fuse_unmount(f);
    fuse_destroy(f);
    removeDrive();
    return DOKAN_SUCCESS;
  }

  lockvane::fuseio::WatchBeforeReading(fuse_get_session(f));
  const int loop = runRequestLoop(f, options->ThreadCount != 0 ? options->ThreadCount : kDefaultWorkers,
                                  [letter] { widenReadAhead(letter); });

  unregister();
  for (auto& [handle, path] : instance->open) {
    if (operations->Cleanup) operations->Cleanup(path.c_str(), &handle->info);
    if (operations->CloseFile) operations->CloseFile(path.c_str(), &handle->info);
    delete handle;
  }
  instance->open.clear();
  fuse_unmount(f);
  fuse_destroy(f);
  // The library leaves a connection that was ended under it (aborted, say)
  // mounted: its dead mount would hold the folder until the next mount.
  if (lockvane::handles::MountConnectionEnded(instance->folder)) umount2(instance->folder.c_str(), MNT_DETACH);
  removeDrive();
  return loop == 0 ? DOKAN_SUCCESS : DOKAN_ERROR;
}

BOOL DokanMountControl(DOKAN_CONTROL* control) {
  if (control == nullptr || control->Type != DOKAN_CONTROL_LIST) return FALSE;
  const std::vector<char> letters = listedLetters();
  if (control->Option >= letters.size()) {
    control->Status = 0;
    return FALSE;
  }
  std::memset(control->MountPoint, 0, sizeof control->MountPoint);
  control->MountPoint[0] = static_cast<WCHAR>(letters[control->Option]);
  control->MountPoint[1] = u':';
  control->Status = 1;
  return TRUE;
}

BOOL DokanRemoveMountPoint(const WCHAR* mountPoint) {
  const char letter = letterOf(mountPoint);
  if (letter == 0) return FALSE;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    auto it = g_instances.find(letter);
    if (it == g_instances.end()) return FALSE;
    if (it->second->fuse == nullptr) {
      // Still being mounted: it ends once the mount is done.
      it->second->removeRequested = true;
      return TRUE;
    }
    folder = it->second->folder;
  }
  std::string connection;
  for (const auto& drive : mountedDrives())
    if (drive.letter == letter) connection = drive.connection;
  // An idle drive unmounts at once. Its connection is ended as well, so the
  // loop stops even if something else still holds the file system. No lock
  // is held here: the unmount may wait on the loop.
  const int abortFd = lockvane::fuseio::OpenConnectionAbort(connection);
  waitForAnswers(connection);
  if (::umount2(folder.c_str(), 0) == 0) {
    lockvane::fuseio::AbortConnection(abortFd);
    return TRUE;
  }
  if (errno != EBUSY) {
    if (abortFd >= 0) ::close(abortFd);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    auto it = g_instances.find(letter);
    if (it == g_instances.end() || it->second->fuse == nullptr) {
      if (abortFd >= 0) ::close(abortFd);
      return TRUE;
    }
    fuse_exit(it->second->fuse);
  }
  // A busy drive: end its connection and detach it from its folder, so the
  // loop stops at once and files still open on it fail. Ended first: the
  // serving thread's library then leaves the folder alone, where it would
  // otherwise try to unmount a folder already detached here and say so on
  // standard error. Without the control file system the loop ends when the
  // last of those files is closed.
  lockvane::fuseio::AbortConnection(abortFd);
  ::umount2(folder.c_str(), MNT_DETACH);
  return TRUE;
}

void DokanReleaseAbandonedDrives() {
  std::lock_guard<std::mutex> lock(g_instancesLock);
  reclaimAbandonedDrives([](char letter) { return g_instances.count(letter) != 0; });
}

BOOL DokanIsRequestCancelled() { return fuse_interrupted() != 0 ? TRUE : FALSE; }

ULONG DokanDriverVersion() { return ::access("/dev/fuse", R_OK | W_OK) == 0 ? DOKAN_VERSION : 0; }
