#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"

namespace {

// Empties the directory open as `dirFd` (which this function closes). Entries
// are opened relative to their parent with O_NOFOLLOW, so a link - or a
// folder swapped for a link while we work - is removed as a link and never
// entered.
void emptyDirectory(int dirFd, int depth) {
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 256) {
      const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) emptyDirectory(child, depth + 1);
      unlinkat(dirfd(dir), name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(dir), name, 0);
    }
  }
  closedir(dir);
}

}  // namespace

int DeleteFolderTree(const char16_t* folder) {
  if (folder == nullptr) return EINVAL;
  std::string path;
  if (!lockvane::core::ToHostPath(folder, &path)) return ENOENT;
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
      // A link standing for the folder goes, its target stays.
      unlink(path.c_str());
    } else {
      const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) emptyDirectory(fd, 0);
      rmdir(path.c_str());
    }
  }
  if (lstat(path.c_str(), &st) == 0) return 0;
  return errno;
}
