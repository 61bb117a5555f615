/*
 * Lists every process's working folder and open descriptors from /proc, matches paths to folders
 * by whole components, and maps a host path onto the drive whose folder holds it. QueryFileName
 * picks the deepest matching drive folder with PathIsUnder, then rewrites the rest of the path
 * with backslashes.
 */
#include "platform/handles/open_files.h"

#include <dirent.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace lockvane::handles {

namespace {

bool readLink(const std::string& link, std::string* target) {
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer));
  // readlink does not end its text with a NUL; a result that fills the buffer may be cut short, so
  // it counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(buffer)) return false;
  target->assign(buffer, static_cast<std::size_t>(n));
  return true;
}

bool isNumber(const char* s) {
  // An empty name is not a number.
  if (*s == '\0') return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

std::vector<OpenFile> SnapshotOpenFiles() {
  std::vector<OpenFile> files;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return files;
  while (dirent* entry = readdir(proc)) {
    if (!isNumber(entry->d_name)) continue;
    int pid = std::atoi(entry->d_name);
    std::string base = std::string("/proc/") + entry->d_name;
    std::string target;
    // The working folder is recorded with fd -1.
    if (readLink(base + "/cwd", &target)) files.push_back({pid, -1, target});
    DIR* fds = opendir((base + "/fd").c_str());
    // A process that ended, or whose descriptors cannot be read, still keeps its working-folder
    // entry.
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      if (!isNumber(fd->d_name)) continue;
      // Only targets starting with '/' are kept, which leaves out sockets, pipes and anonymous
      // inodes.
      if (readLink(base + "/fd/" + fd->d_name, &target) && !target.empty() && target[0] == '/')
        files.push_back({pid, std::atoi(fd->d_name), target});
    }
    closedir(fds);
  }
  closedir(proc);
  return files;
}

bool PathIsUnder(const std::string& path, const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty()) return false;
  if (path.compare(0, f.size(), f) != 0) return false;
  // "/m/vdisk/1x" matches "/m/vdisk/1" as a prefix, but the next character is 'x', so it is not
  // under it.
  return path.size() == f.size() || path[f.size()] == '/' || f == "/";
}

std::string ProcessImageBaseName(int pid) {
  std::string image;
  if (!readLink("/proc/" + std::to_string(pid) + "/exe", &image)) return {};
  const std::string deleted = " (deleted)";
  // The kernel appends " (deleted)" to the link of an executable that was removed.
  if (image.size() > deleted.size() && image.compare(image.size() - deleted.size(), deleted.size(), deleted) == 0)
    image.resize(image.size() - deleted.size());
  std::size_t slash = image.find_last_of('/');
  std::string name = slash == std::string::npos ? image : image.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // The dot must come after the first character, so a name like ".hidden" is kept whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool DetachMount(const std::string& folder) { return umount2(folder.c_str(), MNT_DETACH) == 0; }

}  // namespace lockvane::handles

#include "platform/drives/drive_table.h"
#include "platform/text/utf16.h"

namespace lockvane::handles {

std::vector<DriveFolder> DriveFolders() {
  std::vector<DriveFolder> out;
  // Drives without a host folder cannot hold a host path.
  for (const auto& d : drives::ListDrives())
    if (!d.hostFolder.empty()) out.push_back({d.target, d.hostFolder});
  return out;
}

bool QueryFileName(const OpenFile& file, std::u16string* device, std::u16string* path) {
  // Reads the drive list again on each call.
  return QueryFileName(file, DriveFolders(), device, path);
}

bool QueryFileName(const OpenFile& file, const std::vector<DriveFolder>& drives, std::u16string* device,
                   std::u16string* path) {
  const DriveFolder* best = nullptr;
  for (const auto& d : drives) {
    if (!PathIsUnder(file.path, d.hostFolder)) continue;
    // The longest folder wins, so a drive nested inside another drive's folder claims its own
    // files.
    if (best == nullptr || d.hostFolder.size() > best->hostFolder.size()) best = &d;
  }
  if (best == nullptr) return false;
  std::string folder = best->hostFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // For example, with folder "/m/v" and path "/m/v/a/b.txt", rest becomes "\a\b.txt".
  std::u16string rest = text::Utf8ToUtf16(std::string_view(file.path).substr(folder.size()));
  for (char16_t& c : rest)
    if (c == u'/') c = u'\\';
  *device = text::Utf8ToUtf16(best->target);
  *path = rest.empty() ? std::u16string(1, u'\\') : rest;
  return true;
}

}  // namespace lockvane::handles
