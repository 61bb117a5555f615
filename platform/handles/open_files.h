#pragma once
// The system's open files, as the handle table and the driver's file-name
// query give them on Windows: every descriptor and working folder of every
// process, by host path. Linux cannot close another process's descriptor;
// what it can do is detach the mount the file lies on.
#include <string>
#include <vector>

namespace lockvane::handles {

struct OpenFile {
  int pid = 0;
  int fd = -1;        // -1: the process's working folder
  std::string path;   // host path
};

// A snapshot; processes that end meanwhile are skipped.
std::vector<OpenFile> SnapshotOpenFiles();

// True when path is folder or lies below it (whole path components only).
bool PathIsUnder(const std::string& path, const std::string& folder);

// The image's file name without folder and extension ("explorer" for
// ".../explorer.exe"); "System" for process 4 on Windows has no twin here.
// Empty when the process cannot be read.
std::string ProcessImageBaseName(int pid);

// Lazy unmount: the folder leaves the namespace at once; files open on it
// stay usable to their holders until the file system goes away.
bool DetachMount(const std::string& folder);

}  // namespace lockvane::handles

namespace lockvane::handles {

// What the driver's file-name query answers for an open file: the DOS-device
// target of the drive whose folder holds it (the deepest, whole components
// only) and the file's path on that drive ("\dir\file"). False when no drive
// holds it.
bool QueryFileName(const OpenFile& file, std::u16string* device, std::u16string* path);

// The same against a drive list read once for a whole walk.
struct DriveFolder {
  std::string target;
  std::string hostFolder;
};
std::vector<DriveFolder> DriveFolders();
bool QueryFileName(const OpenFile& file, const std::vector<DriveFolder>& drives, std::u16string* device,
                   std::u16string* path);

}  // namespace lockvane::handles
