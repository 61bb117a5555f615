/*
 * Opens a simulated machine's volumes and whole disks by Windows name and backs each with a
 * descriptor on the recorded image or block device, at the volume's byte offset within it. Open
 * resolves the name through the drive and disk tables and, for volumes opened to read or write,
 * takes a shared flock on a per-letter lock file. LockVolume converts that hold to exclusive and
 * RequestEject takes every letter's lock exclusively, so either fails while other handles are
 * open. RescanDisk rebuilds a letter's drive record from the disk's MBR and FAT32 boot sector, and
 * FolderInUse scans /proc for processes using a host folder.
 */
#include "platform/disks/device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/disks/sysfs.h"
#include "platform/drives/dos_devices.h"
#include "platform/machine/machine_folder.h"
#include "platform/win32/errors.h"

namespace lockvane::disks {
namespace {

// Lets error paths set the last error and return false in one statement.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A per-letter lock file: readers and writers of a volume hold it shared,
// a locked volume holds it exclusively.
int openLockFile(char letter) {
  // All handles of one letter in any process meet on the same lock file, which is created on first
  // use.
  std::string path = (machine::Subfolder("drives") / ("volume-" + std::string(1, letter) + ".lock")).string();
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool sizeOfFd(int fd, ULONGLONG* bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(Win32ErrorFromErrno(errno));
  // A block device's st_size is zero, so its size comes from BLKGETSIZE64.
  if (S_ISBLK(st.st_mode)) {
    std::uint64_t size = 0;
    if (ioctl(fd, BLKGETSIZE64, &size) != 0) return fail(Win32ErrorFromErrno(errno));
    *bytes = size;
    return true;
  }
  *bytes = static_cast<ULONGLONG>(st.st_size);
  return true;
}

bool readWhole(int fd, ULONGLONG offset, void* buffer, size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // Loops because pread may return fewer bytes; EINTR retries, while end of file (0) or an error
    // fails the whole read.
    ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<ULONGLONG>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Trailing spaces and NULs pad the 11-byte FAT label field and are dropped.
std::string trimLabel(const unsigned char* p) {
  std::string s(reinterpret_cast<const char*>(p), 11);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The FAT32 file system at `offset`, if there is one.
void probeFat32(int fd, ULONGLONG offset, drives::DriveRecord* drive) {
  // Cleared first so a volume that is not FAT32 reports no file system, label or serial.
  drive->fileSystem.clear();
  drive->label.clear();
  drive->serial = 0;
  std::array<unsigned char, 512> boot{};
  if (!readWhole(fd, offset, boot.data(), boot.size())) return;
  // Requires the boot signature and 512-byte sectors, since the root directory offset below counts
  // in 512-byte units.
  if (boot[510] != 0x55 || boot[511] != 0xAA || le16(&boot[11]) != 512) return;
  if (std::memcmp(&boot[82], "FAT32", 5) != 0) return;
  drive->fileSystem = "FAT32";
  drive->serial = le32(&boot[67]);
  std::string bootLabel = trimLabel(&boot[71]);
  // NO NAME is the placeholder FAT writes for an unlabelled volume; a label entry in the root
  // directory still overrides the boot label below.
  if (bootLabel != "NO NAME") drive->label = bootLabel;
  // The sector after the reserved sectors and all FAT copies: 32 reserved sectors and 2 FATs of
  // 1000 sectors give offset + 2032 * 512 = offset + 1,040,384.
  ULONGLONG root = offset + (static_cast<ULONGLONG>(le16(&boot[14])) +
                             static_cast<ULONGLONG>(boot[16]) * le32(&boot[36])) * 512;
  std::array<unsigned char, 512> dir{};
  if (!readWhole(fd, root, dir.data(), dir.size())) return;
  // Only the 16 entries of the first root-directory sector are searched; a zero first byte ends
  // the directory, and deleted (0xE5) and long-name (attribute 0x0F) entries are skipped before
  // the volume-label attribute bit is tested.
  for (size_t e = 0; e < 16; ++e) {
    const unsigned char* entry = &dir[e * 32];
    if (entry[0] == 0) break;
    if (entry[0] == 0xE5 || entry[11] == 0x0F) continue;
    if (entry[11] & 0x08) {
      drive->label = trimLabel(entry);
      break;
    }
  }
}

bool parseName(std::string_view name, char* letter, int* disk) {
  std::string n = lower(name);
  // The prefix check runs on the lowercased copy, so names are case-insensitive and both prefixes
  // are accepted.
  if (n.rfind("\\\\.\\", 0) == 0 || n.rfind("\\\\?\\", 0) == 0) {
    n = n.substr(4);
  } else {
    return false;
  }
  *letter = 0;
  *disk = -1;
  // \\.\e: gives letter 'E'; anything other than exactly one letter and a colon falls through.
  if (n.size() == 2 && n[1] == ':' && n[0] >= 'a' && n[0] <= 'z') {
    *letter = static_cast<char>(n[0] - 'a' + 'A');
    return true;
  }
  const std::string prefix = "physicaldrive";
  // One to six digits after physicaldrive, so the value stays far below INT_MAX:
  // \\.\PhysicalDrive12 gives disk 12.
  if (n.rfind(prefix, 0) == 0 && n.size() > prefix.size() && n.size() <= prefix.size() + 6) {
    int v = 0;
    for (size_t i = prefix.size(); i < n.size(); ++i) {
      if (n[i] < '0' || n[i] > '9') return false;
      v = v * 10 + (n[i] - '0');
    }
    *disk = v;
    return true;
  }
  return false;
}

std::vector<drives::DriveRecord> lettersOfDisk(int number) {
  std::vector<drives::DriveRecord> out;
  for (auto& d : drives::ListDrives()) {
    if (d.physicalDrive == number) out.push_back(d);
  }
  return out;
}

}  // namespace

// A cylinder is 255 * 63 * 512 = 8,225,280 bytes and the remainder is dropped: 16,000,000,000
// bytes give 1945 cylinders.
Geometry GeometryForBytes(ULONGLONG bytes) {
  Geometry g;
  g.tracksPerCylinder = 255;
  g.sectorsPerTrack = 63;
  g.bytesPerSector = 512;
  g.cylinders = bytes / (255ull * 63 * 512);
  return g;
}

std::unique_ptr<Device> Device::Open(std::string_view windowsName, Access access) {
  char letter = 0;
  int number = -1;
  if (!parseName(windowsName, &letter, &number)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Returning nullptr from here on destroys dev, which closes any descriptor it already opened.
  std::unique_ptr<Device> dev(new Device());
  dev->m_access = access;
  std::string backing;
  drives::DiskRecord disk;
  bool haveDisk = false;
  if (letter) {
    drives::DriveRecord drive;
    if (!drives::GetDrive(letter, &drive)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    dev->m_letter = letter;
    dev->m_hostFolder = drive.hostFolder;
    dev->m_offset = drive.backingOffset;
    dev->m_length = drive.backingLength;
    backing = drive.backing;
    // A letter on a physical disk reads the disk's backing at the drive's offset, and opens only
    // while that disk is plugged.
    if (drive.physicalDrive >= 0) {
      if (!drives::GetDisk(drive.physicalDrive, &disk) || !disk.plugged) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      haveDisk = true;
      dev->m_diskNumber = drive.physicalDrive;
      backing = disk.backing;
    }
  } else {
    if (!drives::GetDisk(number, &disk) || !disk.plugged) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    haveDisk = true;
    dev->m_diskNumber = number;
    backing = disk.backing;
  }

  // Checked before any open, so a refused writer never holds the backing.
  if (access == Access::kReadWrite && haveDisk && disk.blockDevice && !disk.removable && !disk.usb) {
    // Never hand a writable handle on one of the host's own disks.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }

  // With no backing m_fd stays -1: reads, flush, geometry and length then fail with
  // ERROR_INVALID_FUNCTION and writes with ERROR_ACCESS_DENIED.
  if (!backing.empty()) {
    int flags = (access == Access::kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    dev->m_fd = open(backing.c_str(), flags);
    if (dev->m_fd < 0) {
      SetLastError(Win32ErrorFromErrno(errno));
      return nullptr;
    }
    if (dev->m_length == 0) {
      ULONGLONG size = 0;
      if (!sizeOfFd(dev->m_fd, &size)) return nullptr;
      // An offset past the end leaves a zero-length device rather than wrapping around.
      dev->m_length = size > dev->m_offset ? size - dev->m_offset : 0;
    }
  }

  // Query handles take no lock, so they never block LockVolume; the shared hold fails while
  // another handle has the volume locked exclusively.
  if (letter && access != Access::kQuery) {
    dev->m_lockFd = openLockFile(letter);
    if (dev->m_lockFd < 0 || flock(dev->m_lockFd, LOCK_SH | LOCK_NB) != 0) {
      SetLastError(ERROR_SHARING_VIOLATION);  // the volume is locked by someone else
      return nullptr;
    }
  }
  return dev;
}

// Closing the lock descriptor also drops its flock hold, shared or exclusive.
Device::~Device() {
  if (m_fd >= 0) close(m_fd);
  if (m_lockFd >= 0) close(m_lockFd);
}

bool Device::ReadAt(ULONGLONG offset, void* buffer, DWORD length) {
  if (m_fd < 0 || m_access == Access::kQuery) return fail(ERROR_INVALID_FUNCTION);
  // Written so nothing overflows: with m_length 1000, offset 900 and length 200, the test 200 >
  // 100 fails before any read.
  if (offset > m_length || length > m_length - offset) return fail(ERROR_SECTOR_NOT_FOUND);
  // Offsets are relative to the volume; m_offset moves them into the backing.
  if (!readWhole(m_fd, m_offset + offset, buffer, length)) return fail(ERROR_READ_FAULT);
  return true;
}

bool Device::WriteAt(ULONGLONG offset, const void* buffer, DWORD length) {
  if (m_fd < 0 || m_access != Access::kReadWrite) return fail(ERROR_ACCESS_DENIED);
  if (offset > m_length || length > m_length - offset) return fail(ERROR_SECTOR_NOT_FOUND);
  const auto* p = static_cast<const unsigned char*>(buffer);
  ULONGLONG at = m_offset + offset;
  size_t left = length;
  // Like readWhole, retries EINTR and continues after partial writes; a zero-byte write fails.
  while (left > 0) {
    ssize_t n = pwrite(m_fd, p, left, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(ERROR_WRITE_FAULT);
    p += n;
    at += static_cast<ULONGLONG>(n);
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool Device::Flush() {
  if (m_fd < 0) return fail(ERROR_INVALID_FUNCTION);
  return fsync(m_fd) == 0 ? true : fail(Win32ErrorFromErrno(errno));
}

bool Device::GetDeviceNumber(DWORD* number) {
  if (m_diskNumber < 0) return fail(ERROR_INVALID_FUNCTION);
  *number = static_cast<DWORD>(m_diskNumber);
  return true;
}

bool Device::GetGeometry(Geometry* geometry) {
  if (m_fd < 0) return fail(ERROR_INVALID_FUNCTION);
  *geometry = GeometryForBytes(m_length);
  return true;
}

bool Device::GetLength(ULONGLONG* bytes) {
  if (m_fd < 0) return fail(ERROR_INVALID_FUNCTION);
  *bytes = m_length;
  return true;
}

bool Device::QueryBusType(BYTE* busType, bool* removableMedia) {
  drives::DiskRecord disk;
  // Looks the disk up afresh; USB wins over block device, and anything else is a file-backed
  // virtual disk.
  if (m_diskNumber < 0 || !drives::GetDisk(m_diskNumber, &disk)) return fail(ERROR_INVALID_FUNCTION);
  *busType = disk.usb ? kBusTypeUsb : (disk.blockDevice ? kBusTypeSata : kBusTypeFileBackedVirtual);
  if (removableMedia) *removableMedia = disk.removable;
  return true;
}

bool Device::LockVolume() {
  if (!m_letter || m_lockFd < 0) return fail(ERROR_INVALID_FUNCTION);
  if (m_locked) return fail(ERROR_ACCESS_DENIED);
  // Converting this handle's shared hold to exclusive fails while any other handle of the letter
  // holds its shared lock.
  if (flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    // A failed conversion may have dropped the shared hold: take it back.
    flock(m_lockFd, LOCK_SH | LOCK_NB);
    return fail(ERROR_ACCESS_DENIED);
  }
  // With exceptSelf false, this process's own open files under the host folder also prevent the
  // lock, and the shared hold is restored.
  if (!m_hostFolder.empty() && FolderInUse(m_hostFolder)) {
    flock(m_lockFd, LOCK_SH | LOCK_NB);
    return fail(ERROR_ACCESS_DENIED);
  }
  m_locked = true;
  return true;
}

bool Device::DismountVolume() {
  // Only checks that this is a volume handle.
  if (!m_letter) return fail(ERROR_INVALID_FUNCTION);
  return true;
}

bool Device::UnlockVolume() {
  if (!m_letter || !m_locked) return fail(ERROR_NOT_LOCKED);
  // Back to shared so this handle stays usable; the rescan re-reads the file system under the same
  // letter so changes made while locked show up.
  flock(m_lockFd, LOCK_SH | LOCK_NB);
  m_locked = false;
  if (m_diskNumber >= 0) RescanDisk(m_diskNumber, m_letter);
  return true;
}

bool Device::EjectMedia() {
  drives::DiskRecord disk;
  // Only whole-disk handles pass, and nothing is ejected beyond the check.
  if (m_letter || m_diskNumber < 0 || !drives::GetDisk(m_diskNumber, &disk)) return fail(ERROR_INVALID_FUNCTION);
  if (!disk.removable && !disk.usb) return fail(ERROR_NOT_SUPPORTED);
  return true;
}

bool Device::LoadMedia() {
  if (m_letter || m_diskNumber < 0) return fail(ERROR_INVALID_FUNCTION);
  // No letter is passed, so the disk keeps the letter it has.
  return RescanDisk(m_diskNumber);
}

bool GetDeviceInstanceId(DWORD number, std::string* id) {
  drives::DiskRecord disk;
  if (!drives::GetDisk(static_cast<int>(number), &disk) || !disk.plugged || disk.instanceId.empty()) {
    return fail(ERROR_NOT_FOUND);
  }
  *id = disk.instanceId;
  return true;
}

bool RequestEject(DWORD number, bool* vetoed) {
  // Cleared first, so an unknown or unplugged disk fails without a veto.
  if (vetoed) *vetoed = false;
  drives::DiskRecord disk;
  if (!drives::GetDisk(static_cast<int>(number), &disk) || !disk.plugged) return fail(ERROR_FILE_NOT_FOUND);
  auto veto = [&]() {
    if (vetoed) *vetoed = true;
    return fail(ERROR_DEVICE_IN_USE);
  };
  // A fixed disk not on USB is always vetoed.
  if (!disk.removable && !disk.usb) return veto();

  std::vector<int> held;
  auto release = [&]() {
    for (int fd : held) close(fd);
  };
  auto letters = lettersOfDisk(disk.number);
  // Every lock stays held until the letters are gone and the disk is unplugged, so no new handle
  // can open in between; a lock file that cannot be opened is skipped.
  for (const auto& d : letters) {
    int fd = openLockFile(d.letter);
    if (fd < 0) continue;
    held.push_back(fd);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || (!d.hostFolder.empty() && FolderInUse(d.hostFolder))) {
      release();
      return veto();
    }
  }
  for (const auto& d : letters) drives::RemoveDrive(d.letter);
  disk.plugged = false;
  bool ok = drives::PutDisk(disk);
  release();
  // Only a real USB block device is detached from the kernel, and only after the table update
  // succeeded.
  if (ok && disk.blockDevice && disk.usb) DetachBlockDevice(disk.backing);
  return ok;
}

bool RescanDisk(int number, char letter) {
  drives::DiskRecord disk;
  if (!drives::GetDisk(number, &disk)) return false;
  drives::DriveRecord drive;
  // Starts from the disk's first current letter; a requested letter reuses that letter's record
  // only if it already belongs to this disk, otherwise the chosen record is relabelled.
  auto current = lettersOfDisk(number);
  if (!current.empty()) drive = current.front();
  if (letter) {
    if (drive.letter != letter) {
      drives::DriveRecord existing;
      if (drives::GetDrive(letter, &existing) && existing.physicalDrive == number) drive = existing;
    }
    drive.letter = letter;
  }
  // A disk with no current letter and none requested keeps no volume.
  if (!drive.letter) return true;  // nothing shows this disk

  int fd = open(disk.backing.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Win32ErrorFromErrno(errno));
  ULONGLONG size = 0;
  // A failed size leaves size 0, so a whole-disk volume then gets length 0.
  sizeOfFd(fd, &size);
  std::array<unsigned char, 512> mbr{};
  ULONGLONG offset = 0;
  ULONGLONG length = 0;
  int partition = 0;
  // Partition 1 is used when the signature is there, its type byte and sector count are nonzero
  // and sector 0 does not start with 0xEB, the jump opcode of a FAT boot sector on an
  // unpartitioned disk; a start sector of 2048 gives offset 1,048,576.
  if (readWhole(fd, 0, mbr.data(), mbr.size()) && mbr[510] == 0x55 && mbr[511] == 0xAA && mbr[446 + 4] != 0 &&
      le32(&mbr[446 + 12]) != 0 && mbr[0] != 0xEB) {
    offset = static_cast<ULONGLONG>(le32(&mbr[446 + 8])) * 512;
    length = static_cast<ULONGLONG>(le32(&mbr[446 + 12])) * 512;
    partition = 1;
  }
  if (length == 0) length = size > offset ? size - offset : 0;
  drive.physicalDrive = number;
  drive.backing = disk.backing;
  drive.backingOffset = offset;
  drive.backingLength = length;
  drive.type = disk.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
  // An existing target is kept; a new one names partition 1 or, for a whole disk, partition 0.
  if (drive.target.empty()) {
    drive.target = "\\Device\\Harddisk" + std::to_string(number) + "\\Partition" + std::to_string(partition);
  }
  drive.sparse = false;
  probeFat32(fd, offset, &drive);
  drive.totalBytes = length;
  // Free space is not measured; it is set to the volume length.
  drive.freeBytes = length;
  close(fd);
  return drives::PutDrive(drive);
}

// Returns false when the folder cannot be resolved or /proc cannot be read; processes whose links
// cannot be read are skipped.
bool FolderInUse(const std::string& folder, bool exceptSelf) {
  char resolved[PATH_MAX];
  if (!realpath(folder.c_str(), resolved)) return false;
  std::string root = resolved;
  auto under = [&](const std::string& p) {
    // A root of / matches every path; otherwise the prefix must end at a '/', so /mnt/a does not
    // match /mnt/ab.
    if (root == "/") return true;
    return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/');
  };
  std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (!found) {
    dirent* e = readdir(proc);
    if (!e) break;
    // Only numeric /proc entries are processes.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (exceptSelf && self == e->d_name) continue;
    std::string base = std::string("/proc/") + e->d_name;
    char link[PATH_MAX];
    ssize_t n = readlink((base + "/cwd").c_str(), link, sizeof(link) - 1);
    if (n > 0 && under(std::string(link, static_cast<size_t>(n)))) {
      found = true;
      break;
    }
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      n = readlink((base + "/fd/" + f->d_name).c_str(), link, sizeof(link) - 1);
      // Links not starting with '/', such as sockets and pipes, are ignored.
      if (n > 0 && link[0] == '/' && under(std::string(link, static_cast<size_t>(n)))) {
        found = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

}  // namespace lockvane::disks
