/*
 * Plugs image files and real block devices into the disk table, gives them a letter through
 * RescanDisk, and pulls them out again. PlugImage and PlugBlockDevice fill a DiskRecord from the
 * image's serial sidecar or from sysfs and pass it to plug, which reuses the number of a known
 * disk with the same backing path. Unplug drops a disk's letters but keeps its record, so a later
 * plug gets the same number.
 */
#include "platform/disks/plug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/disks/device.h"
#include "platform/disks/sysfs.h"
#include "platform/drives/drive_table.h"
#include "platform/win32/errors.h"

namespace lockvane::disks {
namespace {

std::string canonical(const std::string& path) {
  char real[PATH_MAX];
  // A path that cannot be resolved is kept and compared as given.
  return realpath(path.c_str(), real) ? std::string(real) : path;
}

int plug(drives::DiskRecord disk, char letter, char* assigned) {
  int existing = FindDisk(disk.backing);
  if (existing >= 0) {
    drives::DiskRecord known;
    drives::GetDisk(existing, &known);
    disk.number = existing;
    // A known but unplugged disk is reused under its old number; a plugged one is refused.
    if (known.plugged) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return -1;
    }
    if (!drives::PutDisk(disk)) return -1;
  } else {
    disk.number = drives::AddDisk(disk);
    if (disk.number < 0) return -1;
  }
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (!letter) letter = FirstFreeLetter();
  // A taken or missing letter still counts as success: the number is returned with *assigned 0.
  if (!letter || drives::GetDrive(letter, nullptr)) {
    // No letter: the disk is attached but shows no volume, as on Windows.
    if (assigned) *assigned = 0;
    return disk.number;
  }
  if (!RescanDisk(disk.number, letter)) return -1;
  if (assigned) *assigned = letter;
  return disk.number;
}

}  // namespace

std::string SerialSidecarPath(const std::string& image) { return image + ".serial"; }

std::string ReadSerialSidecar(const std::string& image) {
  std::ifstream in(SerialSidecarPath(image));
  std::string serial;
  std::getline(in, serial);
  while (!serial.empty() && (serial.back() == '\r' || serial.back() == ' ')) serial.pop_back();
  return serial;
}

bool WriteSerialSidecar(const std::string& image, const std::string& serial) {
  // The key's serial is root's alone, as the key's own files are.
  const std::string path = SerialSidecarPath(image);
  // O_NOFOLLOW refuses a symbolic link at the sidecar path, and fchmod sets 0600 on a file that
  // already existed, where the creation mode does not apply.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const std::string line = serial + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Succeeds only when the whole line went out in one write and close succeeded.
  return ::close(fd) == 0 && written;
}

char FirstFreeLetter(char from) {
  DWORD used = 0;
  // One bit per letter: with C and D in use, FirstFreeLetter() returns 'E'.
  for (const auto& d : drives::ListDrives()) used |= 1u << (d.letter - 'A');
  for (const auto& n : drives::ListNetworkLetters()) used |= 1u << (n.letter - 'A');
  for (char c = from; c <= 'Z'; ++c) {
    if (!(used & (1u << (c - 'A')))) return c;
  }
  return 0;
}

int PlugImage(const std::string& image, char letter, char* assigned, bool removable, bool usb) {
  // Only an image that is there is attached: a failed plug leaves no disk.
  struct stat st {};
  // Directories and missing paths are refused before the table is touched.
  if (::stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  drives::DiskRecord disk;
  disk.backing = canonical(image);
  disk.removable = removable;
  disk.usb = usb;
  disk.instanceId = UsbInstanceId("Lockvane", "Key Image", "1.00", ReadSerialSidecar(image));
  disk.plugged = true;
  return plug(disk, letter, assigned);
}

int PlugBlockDevice(const std::string& device, char letter, char* assigned) {
  BlockDeviceInfo info;
  if (!ReadBlockDeviceInfo(device, &info)) return -1;
  drives::DiskRecord disk;
  disk.backing = info.disk;
  disk.blockDevice = true;
  disk.removable = info.removable;
  disk.usb = info.usb;
  disk.instanceId = info.instanceId;
  disk.plugged = true;
  return plug(disk, letter, assigned);
}

bool Unplug(int number) {
  drives::DiskRecord disk;
  if (!drives::GetDisk(number, &disk)) return false;
  // Unlike RequestEject there is no lock or veto check, and the block device stays attached.
  for (const auto& d : drives::ListDrives()) {
    if (d.physicalDrive == number) drives::RemoveDrive(d.letter);
  }
  disk.plugged = false;
  return drives::PutDisk(disk);
}

int FindDisk(const std::string& what) {
  // A single character, or a letter and colon, is looked up as a drive letter; anything else is
  // matched against each known disk's backing path, plugged or not.
  if (what.size() == 1 || (what.size() == 2 && what[1] == ':')) {
    drives::DriveRecord d;
    return drives::GetDrive(what[0], &d) ? d.physicalDrive : -1;
  }
  std::string path = canonical(what);
  for (const auto& d : drives::ListDisks()) {
    if (d.backing == path) return d.number;
  }
  return -1;
}

}  // namespace lockvane::disks
