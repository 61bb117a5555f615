#include "platform/vdiskdriver/disk_device.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/fuse/connection_abort.h"
#include "platform/handles/open_files.h"
#include "platform/handles/stale_mounts.h"
#include "platform/machine/machine_folder.h"
#include "platform/sessions/sessions.h"
#include "platform/text/utf16.h"
#include "platform/threads/thread_priority.h"
#include "platform/vdiskdriver/ntfs_bitmap.h"
#include "platform/vdiskdriver/process_runner.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"
#include "platform/win32/errors.h"

namespace lockvane::vdiskdriver {

namespace {

constexpr std::uint16_t kCipherNone = 0;
constexpr std::uint16_t kCipherXts = 2;
constexpr std::uint64_t kTrailerBytes = 512;
constexpr DWORD kErrorBadNetPath = 53;
constexpr DWORD kErrorNotLocked = 158;

// "\??\C:\dir\file" -> host path; UNC names have no host path here.
DWORD hostPathOf(const std::u16string& ntName, std::string* host) {
  std::u16string_view name(ntName);
  if (name.size() >= 4 && name.substr(0, 4) == u"\\??\\") name.remove_prefix(4);
  if (name.size() >= 4 && text::U16EqualsNoCase(name.substr(0, 4), u"UNC\\")) return kErrorBadNetPath;
  if (!drives::ToHostPath(name, host)) return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

// The kernel may hold written pages back only when the container's disk can
// take every byte of the container not yet allocated: a write that reaches
// a full disk later would be lost after it was acknowledged. Otherwise every
// write goes through to the container and its failure reaches the writer.
// Reserving the container's space write by write cannot make writeback safe:
// the kernel acknowledges a cached write without asking this daemon, so
// there is no moment to reserve in, and a write that fails later (ENOSPC or
// EIO) fails after the writer was told it succeeded.
bool containerCanGrow(int fd, std::uint64_t length) {
  struct stat st {};
  struct statvfs vfs {};
  if (fstat(fd, &st) != 0 || fstatvfs(fd, &vfs) != 0) return false;
  const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  const std::uint64_t missing = length > allocated ? length - allocated : 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize >= missing;
}

// The person at the console owns what a box shows and may use it; root may
// too, nobody else (FUSE checks the modes). Without a console user other
// than root the volume stays root's alone.
std::string consoleUserOptions() {
  std::string user;
  if (!sessions::ConsoleUserName(&user)) return std::string();
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_uid == 0)
    return std::string();
  return ",allow_other,default_permissions,uid=" + std::to_string(found->pw_uid) +
         ",gid=" + std::to_string(found->pw_gid) + ",umask=077";
}

// A zeroing holds the lock for one piece at a time; anything longer is a
// second open of the container, refused as the share mode would refuse it.
bool lockContainer(int fd) {
  for (int i = 0; i < 500; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The library ntfs-3g loads to reach the container itself (and to watch for
// requests), beside this daemon; only a file of root's that nobody else may
// change is loaded into a root process. Empty when there is none: the volume
// then goes through the view.
std::string volumeIoLibrary() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  const std::string library = (self.parent_path() / "liblv_vdiskvolumeio.so").string();
  struct stat st {};
  if (lstat(library.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)
    return std::string();
  return library;
}

// True once a look at the volume's root was answered; false when ntfs-3g
// ended or `until` passed first. The look goes on a thread of its own: a
// server that never answers would hold it for good (until it is killed).
bool volumeAnswers(pid_t ntfs, const std::string& folder, std::chrono::steady_clock::time_point until) {
  auto answer = std::make_shared<std::atomic<int>>(-1);  // -1 while waiting, else 0 or the errno
  std::thread([folder, answer] {
    struct stat st {};
    answer->store(::stat(folder.c_str(), &st) == 0 ? 0 : (errno != 0 ? errno : EIO));
  }).detach();
  while (answer->load() < 0) {
    if (WaitFor(ntfs, 0) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return answer->load() == 0;
}

// A test's stand-in for a slow machine: the volume's ntfs-3g waits this
// long before it takes its first request.
std::vector<std::string> answerDelay() {
  const char* delay = std::getenv("LOCKVANE_TEST_VOLUME_ANSWER_DELAY_MS");
  if (delay == nullptr || *delay == 0 || std::strspn(delay, "0123456789") != std::strlen(delay) || std::strlen(delay) > 6)
    return {};
  return {std::string("LV_VDISK_ANSWER_DELAY_MS=") + delay};
}

DWORD win32ErrorOfWrite(int error) {
  return error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
}

}  // namespace

DiskDevice::DiskDevice(std::u16string name, std::string folder) : m_name(std::move(name)), m_folder(std::move(folder)) {}

DiskDevice::~DiskDevice() { close(); }

DWORD DiskDevice::open(const VirtualDiskFileInfo& info) {
  if (isOpen()) return ERROR_BUSY;
  if (info.mode != 0) return ERROR_NOT_SUPPORTED;  // regions of physical disks are not served
  if (info.cipher != kCipherNone && info.cipher != kCipherXts) return ERROR_NOT_SUPPORTED;
  // A cipher without its full key would leave the box in the clear.
  if (info.cipher == kCipherXts && info.keyLength != kBoxKeySize) return ERROR_INVALID_PARAMETER;

  char letter = static_cast<char>(info.driveLetter);
  drives::DriveRecord drive;
  if (letter < 'A' || letter > 'Z' || !drives::GetDrive(letter, &drive) ||
      !text::U16EqualsNoCase(text::Utf8ToUtf16(drive.target), m_name))
    return ERROR_INVALID_PARAMETER;

  std::string host;
  if (DWORD error = hostPathOf(info.name, &host)) return error;
  int fd = ::open(host.c_str(), (info.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  // Held while the disk is open: a zeroing left from the container's last
  // take-down stops at its next piece instead of punching what the volume
  // writes (it waits for at most the piece in progress).
  if (!lockContainer(fd)) {
    ::close(fd);
    return ERROR_SHARING_VIOLATION;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) < kTrailerBytes + kSectorSize) {
    ::close(fd);
    return ERROR_INVALID_PARAMETER;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size) - kTrailerBytes;
  if (info.size != 0 && info.size < size) size = info.size;

  std::unique_ptr<LockedKey> key;
  if (info.cipher == kCipherXts) {
    key = std::make_unique<LockedKey>(kXtsKeySize);
    if (!DeriveXtsKey(info.key.data(), info.keyLength, *key)) {
      ::close(fd);
      return ERROR_INVALID_PARAMETER;
    }
  }

  std::error_code ec;
  std::filesystem::create_directories(m_folder + "/view", ec);
  if (!ec) std::filesystem::create_directories(volumeFolder(), ec);
  if (ec) {
    ::close(fd);
    return ERROR_GEN_FAILURE;
  }
  // The console user passes through to the volume folder; the view is a
  // FUSE mount of root's alone, so nobody else reaches the disk.
  chmod(machine::Subfolder("vdisk").c_str(), 0711);
  chmod(m_folder.c_str(), 0711);
  // The ntfs-3g of an enciphered box opened for writing reads and writes the
  // container itself, room for each write taken before it is acknowledged:
  // one FUSE layer and one page cache instead of two, whether or not the
  // container's drive could hold all of it. The view then serves only the
  // driver's tools while the volume is down, and holds nothing back.
  m_direct = info.readOnly == 0 && key != nullptr && !volumeIoLibrary().empty();
  const bool writeback =
      !m_direct && (info.readOnly != 0 || containerCanGrow(fd, static_cast<std::uint64_t>(st.st_size)));
  auto view = std::make_unique<BlockView>(fd, size, key.get(), info.readOnly != 0, writeback);
  if (!view->start(m_folder + "/view")) {
    ::close(fd);
    return ERROR_GEN_FAILURE;
  }
  m_container = fd;
  m_lockOwner = -1;
  m_downForLock = false;
  m_key = std::move(key);
  m_view = std::move(view);
  m_letter = letter;
  m_info.size = size;
  m_info.used = info.used;
  m_info.readOnly = info.readOnly;
  m_info.driveLetter = info.driveLetter;
  m_info.cipher = info.cipher;
  m_info.keyLength = 0;  // a query never hands the key back
  m_info.extra = info.extra;
  m_info.extraLength = info.extraLength;
  m_info.mode = info.mode;
  m_info.name = info.name;

  // A new box has no file system yet: the disk stands raw until formatted.
  std::uint8_t boot[kSectorSize];
  if (m_view->read(0, boot, sizeof(boot)) == static_cast<long>(sizeof(boot)) && std::memcmp(boot + 3, "NTFS    ", 8) == 0)
    mountVolume();
  publishDrive();
  return ERROR_SUCCESS;
}

// The view by its path, for the tools and the volume: one taken off its
// folder (a forced lock) is started there again first.
std::string DiskDevice::viewPath() {
  if (m_view->detached()) {
    m_view->stop();
    m_view->start(m_folder + "/view");
  }
  return m_view->filePath();
}

DWORD DiskDevice::mountVolume() {
  std::string viewFile = viewPath();
  std::string log = m_folder + "/ntfs-3g.log";
  std::string label;
  if (Run({kNtfsLabel, viewFile}, log, &label) == 0) {
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
    m_label = label;
  }
  std::uint8_t boot[kSectorSize];
  if (m_view->read(0, boot, sizeof(boot)) == static_cast<long>(sizeof(boot)))
    m_serial = static_cast<DWORD>(boot[0x48]) | (static_cast<DWORD>(boot[0x49]) << 8) |
               (static_cast<DWORD>(boot[0x4A]) << 16) | (static_cast<DWORD>(boot[0x4B]) << 24);
  std::string options = (m_view->readOnly() ? "no_detach,big_writes,ro" : "no_detach,big_writes") + consoleUserOptions();
  pid_t pid = -1;
  if (m_direct) {
    pid = spawnDirect({kNtfs3g, "-o", options, viewFile, volumeFolder()}, log);
  } else {
    // The library then only has ntfs-3g watch for requests before it sleeps.
    ChildSetup setup;
    if (const std::string library = volumeIoLibrary(); !library.empty()) {
      setup.environment = answerDelay();
      setup.environment.push_back("LD_PRELOAD=" + library);
    }
    pid = Spawn({kNtfs3g, "-o", options, viewFile, volumeFolder()}, log, setup);
  }
  if (pid < 0) return ERROR_GEN_FAILURE;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!handles::IsMountPoint(volumeFolder())) {
    if (WaitFor(pid, 0)) return ERROR_UNRECOGNIZED_VOLUME;
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      WaitFor(pid, 5000);
      return ERROR_GEN_FAILURE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The drive shows the volume only once it answers: its mount is in place
  // before ntfs-3g has taken the kernel's first request, and until then a
  // look into it waits, or fails should ntfs-3g not get that far.
  if (!volumeAnswers(pid, volumeFolder(), until)) {
    kill(pid, SIGKILL);
    WaitFor(pid, 5000);
    umount2(volumeFolder().c_str(), MNT_DETACH);
    return ERROR_UNRECOGNIZED_VOLUME;
  }
  m_ntfs = pid;
  m_volumeAbort = fuseio::OpenConnectionAbort(fuseio::MountConnection(volumeFolder()));
  m_fileSystem = "NTFS";
  if (m_watchVolume) m_watchVolume(pid, ++m_volume);
  return ERROR_SUCCESS;
}

// An ntfs-3g tool (ntfs-3g itself, mkntfs) with the library that reaches
// the container: the container on fd 3, the XTS key in a pipe on fd 4 (read
// and closed as it starts), the write-error pipe on fd 5.
pid_t DiskDevice::spawnDirect(const std::vector<std::string>& argv, const std::string& log) {
  const std::string viewFile = viewPath();
  const std::string library = volumeIoLibrary();
  int keyPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  if (library.empty() || !m_key || pipe2(keyPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(keyPipe[0]);
    ::close(keyPipe[1]);
    return -1;
  }
  const bool keyWritten =
      ::write(keyPipe[1], m_key->data(), m_key->size()) == static_cast<ssize_t>(m_key->size());
  ::close(keyPipe[1]);
  pid_t pid = -1;
  if (keyWritten) {
    ChildSetup setup;
    setup.fds = {{m_container, 3}, {keyPipe[0], 4}, {errorPipe[1], 5}};
    setup.environment = answerDelay();
    setup.environment.insert(setup.environment.end(), {"LD_PRELOAD=" + library, "LV_VDISK_VIEW=" + viewFile,
                                                       "LV_VDISK_SIZE=" + std::to_string(m_view->size())});
    pid = Spawn(argv, log, setup);
  }
  ::close(keyPipe[0]);  // a key no child took is dropped with the pipe
  ::close(errorPipe[1]);
  if (pid < 0) {
    ::close(errorPipe[0]);
    return -1;
  }
  if (m_writeErrors >= 0) ::close(m_writeErrors);
  m_writeErrors = errorPipe[0];
  return pid;
}

// The first error the volume's ntfs-3g reported since the last call, or 0.
int DiskDevice::takeDirectWriteError() {
  int first = 0;
  std::int32_t value = 0;
  while (m_writeErrors >= 0 && ::read(m_writeErrors, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
    if (first == 0) first = value != 0 ? value : EIO;
  return first;
}

void DiskDevice::unmountVolume() {
  if (m_ntfs < 0) return;
  // A lock (a key pull's above all) waits for this: the volume's last
  // flush and the end of its file system run ahead of ordinary work.
  const threads::UrgentWork urgent;
  threads::MakeUrgent(m_ntfs);
  drives::DriveRecord drive;
  bool haveDrive = m_letter != 0 && drives::GetDrive(m_letter, &drive);
  if (umount2(volumeFolder().c_str(), 0) != 0 && errno == EBUSY) handles::DetachMount(volumeFolder());
  // ntfs-3g flushes and ends once its connection ends. A volume detached
  // with files still open on it (a forced unmount) keeps the connection
  // until the last of them closes, so it is ended here, as an unmount ends
  // it: ntfs-3g still flushes everything it acknowledged, and those files
  // fail from now on. An ended connection is left as it is.
  fuseio::AbortConnection(m_volumeAbort);
  m_volumeAbort = -1;
  if (!WaitFor(m_ntfs, 3000)) {
    kill(m_ntfs, SIGTERM);
    if (!WaitFor(m_ntfs, 10000)) {
      kill(m_ntfs, SIGKILL);
      WaitFor(m_ntfs, 5000);
    }
  }
  m_ntfs = -1;
  m_fileSystem.clear();
  // ntfslabel reads every argument that starts with '-' as an option (it
  // stops at "--" without reading the label at all), so such a label cannot
  // be handed to it: the volume keeps the label it has.
  const bool labelIsArgument = drive.label.empty() || drive.label[0] != '-';
  if (haveDrive && drive.label != m_label && !m_view->readOnly() && labelIsArgument) {
    if (Run({kNtfsLabel, viewPath(), drive.label}, m_folder + "/ntfs-3g.log") == 0) m_label = drive.label;
  }
}

void DiskDevice::publishDrive() {
  drives::DriveRecord drive;
  if (m_letter == 0 || !drives::GetDrive(m_letter, &drive)) return;
  drive.fileSystem = m_fileSystem;
  drive.hostFolder = m_fileSystem.empty() ? std::string() : volumeFolder();
  drive.label = m_fileSystem.empty() ? std::string() : m_label;
  drive.serial = m_fileSystem.empty() ? 0 : m_serial;
  drive.sparse = !m_fileSystem.empty();
  drive.backing = m_view ? m_view->filePath() : std::string();
  drive.backingOffset = 0;
  drive.backingLength = m_view ? m_view->size() : 0;
  drive.freeBytes.reset();
  drive.totalBytes.reset();
  if (m_fileSystem.empty()) {  // nothing to measure on a raw disk
    drive.freeBytes = 0;
    drive.totalBytes = m_view ? m_view->size() : 0;
  }
  drives::PutDrive(drive);
}

DWORD DiskDevice::close() {
  if (!isOpen()) return ERROR_INVALID_FUNCTION;
  const threads::UrgentWork urgent;
  unmountVolume();
  m_bitmap.reset();
  m_view->stop();
  m_view.reset();
  m_key.reset();  // wiped and unlocked
  ::close(m_container);
  m_container = -1;
  if (m_writeErrors >= 0) ::close(m_writeErrors);
  m_writeErrors = -1;
  m_direct = false;
  publishDrive();  // the lock outlives the close: the caller unlocks after dismounting
  m_letter = 0;
  std::error_code ec;
  std::filesystem::remove(m_folder + "/view", ec);
  std::filesystem::remove(volumeFolder(), ec);
  return ERROR_SUCCESS;
}

DWORD DiskDevice::query(std::vector<std::uint8_t>* answer, std::size_t capacity) const {
  if (!isOpen()) return ERROR_INVALID_FUNCTION;
  auto bytes = SerializeFileInfo(m_info);
  bytes.push_back(0);  // the whole terminator in an answer
  if (bytes.size() > capacity) bytes.resize(capacity);
  *answer = std::move(bytes);
  return ERROR_SUCCESS;
}

bool DiskDevice::holdersPresent() const {
  if (m_ntfs < 0) return false;
  pid_t self = getpid();
  for (const auto& f : handles::SnapshotOpenFiles())
    if (f.pid != self && f.pid != m_ntfs && handles::PathIsUnder(f.path, volumeFolder())) return true;
  return false;
}

DWORD DiskDevice::flushError() {
  if (!m_view || m_view->readOnly()) return ERROR_SUCCESS;
  const int synced = m_view->sync();
  int lost = m_view->takeWriteError();
  if (const int direct = takeDirectWriteError(); lost == 0) lost = direct;
  if (lost != 0) return win32ErrorOfWrite(lost);
  return synced == 0 ? ERROR_SUCCESS : win32ErrorOfWrite(-synced);
}

// Locking flushes the volume for good: ntfs-3g is taken down, so the
// bitmap read under the lock is what is on the disk. A lock whose flush
// lost data fails and leaves the volume up, so the box stays open.
DWORD DiskDevice::lock(int connection) {
  if (m_lockOwner >= 0 && m_lockOwner != connection) return ERROR_ACCESS_DENIED;
  // A volume detached from its folder (a forced unmount) has no holders
  // left to find there: the look through every process is spared.
  const bool forced = !handles::IsMountPoint(volumeFolder());
  if (!forced && holdersPresent()) return ERROR_ACCESS_DENIED;
  m_bitmap.reset();
  if (m_ntfs >= 0) {
    // The view under a volume taken off its folder (a key pull) goes with
    // it, not once the volume has flushed and the container is synced,
    // which a busy disk stretches past a second: it serves on, detached,
    // what the volume still has open.
    if (forced) m_view->detach();
    // Without writeback a failed write was answered to its writer; only
    // what fails while the volume is flushed now is news.
    if (!m_view->writeback()) m_view->takeWriteError();
    unmountVolume();
    if (DWORD error = flushError()) {
      mountVolume();
      publishDrive();
      return error;
    }
    m_downForLock = true;
    publishDrive();
  }
  m_lockOwner = connection;
  return ERROR_SUCCESS;
}

DWORD DiskDevice::unlock(int connection) {
  if (m_lockOwner != connection) return kErrorNotLocked;
  m_lockOwner = -1;
  m_bitmap.reset();
  if (m_downForLock && isOpen()) {
    mountVolume();
    publishDrive();
  }
  m_downForLock = false;
  return ERROR_SUCCESS;
}

DWORD DiskDevice::volumeBitmap(const std::uint8_t* in, std::size_t inLength, std::size_t capacity,
                               std::vector<std::uint8_t>* out) {
  if (!isOpen() || !m_downForLock) return ERROR_INVALID_FUNCTION;
  if (in == nullptr || inLength < 8 || capacity < 24) return ERROR_INVALID_PARAMETER;
  // Asked by a lock between taking the volume down and closing the disk.
  const threads::UrgentWork urgent;
  std::uint8_t boot[kSectorSize];
  if (m_view->read(0, boot, sizeof(boot)) != static_cast<long>(sizeof(boot)) || std::memcmp(boot + 3, "NTFS    ", 8) != 0)
    return ERROR_INVALID_FUNCTION;
  std::uint64_t bytesPerSector = boot[0x0B] | (boot[0x0C] << 8);
  std::uint64_t sectorsPerCluster = boot[0x0D];
  std::uint64_t totalSectors = 0;
  for (int i = 0; i < 8; ++i) totalSectors |= static_cast<std::uint64_t>(boot[0x28 + i]) << (8 * i);
  std::uint64_t clusterSize = bytesPerSector * sectorsPerCluster;
  // Callers turn clusters into bytes with the drive's reported cluster size,
  // which is 4096 for every volume of the machine.
  if (bytesPerSector != kSectorSize || clusterSize != 4096) return ERROR_INVALID_FUNCTION;
  // Never a cluster beyond the disk, whatever the boot sector claims.
  std::uint64_t clusters = std::min(totalSectors * bytesPerSector, m_view->size()) / clusterSize;

  if (!m_bitmap) {
    // Read here from the disk: a tool would mount the whole volume through
    // the view first, and the view stays up until the lock is done.
    m_bitmap = ReadNtfsBitmap(
        [this](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
          return m_view->read(offset, out, length) == static_cast<long>(length);
        },
        m_view->size());
  }
  if (!m_bitmap) {
    std::string read;
    if (Run({kNtfsCat, viewPath(), "$Bitmap"}, m_folder + "/ntfs-3g.log", &read) != 0)
      return ERROR_INVALID_FUNCTION;
    m_bitmap = std::move(read);
  }
  const std::string& bitmap = *m_bitmap;
  std::uint64_t start = 0;
  for (int i = 0; i < 8; ++i) start |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  start -= start % 8;
  if (start >= clusters) return ERROR_INVALID_PARAMETER;
  std::uint64_t remaining = clusters - start;
  std::uint64_t room = (capacity - 16) * 8;
  std::uint64_t give = std::min(remaining, room);
  out->assign(16 + static_cast<std::size_t>((give + 7) / 8), 0);
  for (int i = 0; i < 8; ++i) {
    (*out)[i] = static_cast<std::uint8_t>(start >> (8 * i));
    (*out)[8 + i] = static_cast<std::uint8_t>(remaining >> (8 * i));
  }
  for (std::uint64_t b = 0; b < (give + 7) / 8; ++b) {
    std::uint64_t at = start / 8 + b;
    // Clusters the bitmap file does not cover count as used.
    (*out)[16 + b] = at < bitmap.size() ? static_cast<std::uint8_t>(bitmap[at]) : 0xFF;
  }
  return give < remaining ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

void DiskDevice::volumeEnded(pid_t ntfs, unsigned volume) {
  if (ntfs != m_ntfs || volume != m_volume || !isOpen()) return;  // taken down on purpose
  // A forced unmount takes the volume off its folder before it asks for the
  // lock, and ntfs-3g then ends as asked; one that died leaves its dead
  // mount on the folder.
  if (!handles::IsMountPoint(volumeFolder())) return;
  const char letter = m_letter;
  close();
  if (letter != 0) drives::RemoveDrive(letter);
}

void DiskDevice::connectionClosed(int connection) {
  if (m_lockOwner == connection) m_lockOwner = -1;
}

DWORD DiskDevice::dismount() {
  if (isOpen()) {
    unmountVolume();
    publishDrive();
  }
  return ERROR_SUCCESS;
}

DWORD DiskDevice::format(const std::u16string& label) {
  if (!isOpen()) return ERROR_NOT_READY;
  if (m_view->readOnly()) return ERROR_WRITE_PROTECT;
  if (holdersPresent()) return ERROR_ACCESS_DENIED;
  unmountVolume();
  m_bitmap.reset();
  std::vector<std::string> argv = {kMkntfs, "-F", "-f", "-q", "-s", "512", "-c", "4096"};
  if (!label.empty()) {
    argv.push_back("-L");
    argv.push_back(text::Utf16ToUtf8(label));
  }
  argv.push_back(viewPath());
  const std::string log = m_folder + "/ntfs-3g.log";
  int status = -1;
  if (m_direct) {
    // mkntfs reaches the container as the volume's ntfs-3g does: its many
    // small writes make no round trip through the view each.
    const pid_t pid = spawnDirect(argv, log);
    if (pid >= 0) status = WaitForExit(pid);
    if (takeDirectWriteError() != 0) status = -1;
  } else {
    status = Run(argv, log);
  }
  if (status != 0) {
    publishDrive();
    return ERROR_GEN_FAILURE;
  }
  DWORD error = mountVolume();
  publishDrive();
  return error;
}

}  // namespace lockvane::vdiskdriver
