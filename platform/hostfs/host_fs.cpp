#include "platform/hostfs/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/hostfs/name_index.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::hostfs {

namespace {

constexpr ULONGLONG kEpochDifference = 11644473600ULL;  // 1601 to 1970, seconds

bool fail(int err) {
  // Leaving the folder through a link or ".." is refused, not "not found".
  SetLastError(err == EXDEV || err == ELOOP ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(err));
  return false;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

std::string relUtf8(const std::u16string& rel) {
  std::string s = text::Utf16ToUtf8(rel);
  for (char& c : s)
    if (c == '\\') c = '/';
  std::size_t start = s.find_first_not_of('/');
  s = start == std::string::npos ? std::string() : s.substr(start);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

// Folders held open for the many calls below them; a held descriptor is
// shared, so forgetting a folder never closes it under a running call.
struct Held {
  std::shared_ptr<Fd> fd;
  uid_t uid = 0;  // the owner given to what is made below the folder
  gid_t gid = 0;
  unsigned holds = 1;
  // Which folder the descriptor is, for the name index; it cannot change
  // while the descriptor is open.
  detail::FolderId id;
  bool idKnown = false;
};
std::shared_mutex g_heldLock;
std::map<std::u16string, Held> g_held;

// The folder's descriptor, held or freshly opened (never through a link in
// its last component); get() < 0 on failure. A held folder's id comes with it.
std::shared_ptr<Fd> openRoot(const std::u16string& root, detail::FolderId* id = nullptr, bool* idKnown = nullptr) {
  if (idKnown != nullptr) *idKnown = false;
  {
    std::shared_lock<std::shared_mutex> lock(g_heldLock);
    auto it = g_held.find(root);
    if (it != g_held.end()) {
      if (id != nullptr && idKnown != nullptr && it->second.idKnown) {
        *id = it->second.id;
        *idKnown = true;
      }
      return it->second.fd;
    }
  }
  return std::make_shared<Fd>(
      ::open(text::Utf16ToUtf8(root).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// What is made below a held folder belongs to the owner of the folder it
// lies in; elsewhere it stays the caller's.
bool ownerFor(const std::u16string& root, uid_t* uid, gid_t* gid) {
  std::shared_lock<std::shared_mutex> lock(g_heldLock);
  auto it = g_held.find(root);
  if (it == g_held.end()) return false;
  *uid = it->second.uid;
  *gid = it->second.gid;
  return true;
}

// st: the file as just made; it is updated with the owner given.
void giveOwner(const std::u16string& root, int fd, struct stat* st) {
  uid_t uid;
  gid_t gid;
  if (!ownerFor(root, &uid, &gid) || (st->st_uid == uid && st->st_gid == gid)) return;
  if (::fchown(fd, uid, gid) == 0) {
    st->st_uid = uid;
    st->st_gid = gid;
  }
  // Otherwise kept as made: the file is there, only its owner differs.
}

void giveOwnerAt(const std::u16string& root, int dirFd, const std::string& name) {
  uid_t uid;
  gid_t gid;
  if (!ownerFor(root, &uid, &gid)) return;
  if (::fchownat(dirFd, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
    // Kept as made.
  }
}

int openat2Beneath(int dirfd, const std::string& rel, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return static_cast<int>(fd);
}

// Opens path's folder (as O_PATH) and gives the last component.
bool openParent(const BeneathPath& path, std::shared_ptr<Fd>* parent, std::string* name) {
  auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  const std::string rel = relUtf8(path.rel);
  const std::size_t slash = rel.rfind('/');
  *name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (name->empty() || *name == "." || *name == "..") return fail(EACCES);
  if (slash == std::string::npos) {
    *parent = std::move(root);
    return true;
  }
  auto fd = std::make_shared<Fd>(openat2Beneath(root->get(), rel.substr(0, slash), O_PATH | O_DIRECTORY, 0));
  if (fd->get() < 0) return fail(errno);
  *parent = std::move(fd);
  return true;
}

FILETIME toFileTime(const timespec& ts) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + kEpochDifference) * 10000000ULL +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

timespec toTimespec(const FILETIME& ft) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  timespec ts{};
  const ULONGLONG secs = ticks / 10000000ULL;
  ts.tv_sec = static_cast<time_t>(secs >= kEpochDifference ? secs - kEpochDifference : 0);
  ts.tv_nsec = static_cast<long>((ticks % 10000000ULL) * 100);
  return ts;
}

void fillStat(const struct stat& st, FileStat* out) {
  out->isDirectory = S_ISDIR(st.st_mode);
  out->size = out->isDirectory ? 0 : static_cast<ULONGLONG>(st.st_size);
  out->creation = toFileTime(st.st_ctim);
  out->lastAccess = toFileTime(st.st_atim);
  out->lastWrite = toFileTime(st.st_mtim);
  DWORD attrs = out->isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
  out->attributes = attrs;
  out->links = static_cast<DWORD>(st.st_nlink);
  out->fileId = st.st_ino;
  out->volumeId = st.st_dev;
}

// A single name inside the folder: one fstatat, unless it is a link, which
// must be followed inside the folder only.
bool statName(int dirFd, const std::string& name, struct stat* st) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  return ::fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st->st_mode);
}

}  // namespace

bool holdFolder(const std::u16string& root) {
  std::string path = text::Utf16ToUtf8(root);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos || name.empty() || name == "." || name == "..") return fail(EACCES);
  const Fd parent(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return fail(errno);
  // O_NOFOLLOW with O_PATH opens a link itself: the type test refuses it.
  auto fd = std::make_shared<Fd>(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd->get() < 0) return fail(errno);
  struct stat self {}, above {};
  if (::fstat(fd->get(), &self) != 0 || ::fstat(parent.get(), &above) != 0) return fail(errno);
  if (!S_ISDIR(self.st_mode)) return fail(S_ISLNK(self.st_mode) ? ELOOP : ENOTDIR);
  // Put there by someone else than the folder's own user (or root): not ours to serve.
  if (self.st_uid != 0 && self.st_uid != above.st_uid) return fail(EACCES);
  Held held;
  held.fd = std::move(fd);
  held.uid = above.st_uid;
  held.gid = above.st_gid;
  held.idKnown = detail::folderIdOf(held.fd->get(), &held.id);
  std::unique_lock<std::shared_mutex> lock(g_heldLock);
  auto [it, added] = g_held.emplace(root, std::move(held));
  if (!added) ++it->second.holds;
  return true;
}

void forgetFolder(const std::u16string& root) {
  std::unique_lock<std::shared_mutex> lock(g_heldLock);
  auto it = g_held.find(root);
  if (it != g_held.end() && --it->second.holds == 0) g_held.erase(it);
}

bool statBeneath(const BeneathPath& path, FileStat* out) {
  const auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  const std::string rel = relUtf8(path.rel);
  struct stat quick {};
  if (rel == ".") {
    if (::fstat(root->get(), &quick) != 0) return fail(errno);
    fillStat(quick, out);
    return true;
  }
  errno = 0;
  if (statName(root->get(), rel, &quick)) {
    fillStat(quick, out);
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) return fail(errno);
  Fd fd(openat2Beneath(root->get(), relUtf8(path.rel), O_PATH, 0));
  if (fd.get() < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  fillStat(st, out);
  return true;
}

bool existsFolder(const std::u16string& folder) {
  struct stat st {};
  return ::stat(text::Utf16ToUtf8(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int openBeneath(const BeneathPath& path, DWORD disposition, bool write, bool directory, FileStat* stat) {
  const auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno), -1;
  int flags;
  if (directory) {
    flags = O_RDONLY | O_DIRECTORY;
  } else {
    flags = write ? O_RDWR : O_RDONLY;
    switch (disposition) {
      case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
      case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
      case OPEN_ALWAYS: flags |= O_CREAT; break;
      case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
      case OPEN_EXISTING: break;
      default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    if ((flags & O_TRUNC) && !write) flags = (flags & ~O_ACCMODE) | O_RDWR;
    // A FIFO put in the folder must not hold the caller until a writer comes;
    // on regular files the flag changes nothing.
    flags |= O_NONBLOCK;
  }
  const int fd = openat2Beneath(root->get(), relUtf8(path.rel), flags, 0666);
  if (fd < 0) return fail(errno), -1;
  // One look at what was opened serves the type check, the owner and the caller.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err), -1;
  }
  // Only regular files are files here: no folder, FIFO, socket or device.
  if (!directory && !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (disposition == CREATE_NEW && !directory) giveOwner(path.root, fd, &st);
  if (stat != nullptr) fillStat(st, stat);
  return fd;
}

bool createDirectoryBeneath(const BeneathPath& path) {
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &parent, &name)) return false;
  if (::mkdirat(parent->get(), name.c_str(), 0777) != 0)
    return errno == EEXIST ? (SetLastError(ERROR_ALREADY_EXISTS), false) : fail(errno);
  giveOwnerAt(path.root, parent->get(), name);
  return true;
}

bool removeDirectoryBeneath(const BeneathPath& path) {
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &parent, &name)) return false;
  return ::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR) == 0 || fail(errno);
}

bool deleteFileBeneath(const BeneathPath& path) {
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &parent, &name)) return false;
  return ::unlinkat(parent->get(), name.c_str(), 0) == 0 || fail(errno);
}

bool moveBeneath(const BeneathPath& from, const BeneathPath& to, bool replace) {
  if (from.root != to.root) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return false;
  }
  std::shared_ptr<Fd> fromParent, toParent;
  std::string fromName, toName;
  if (!openParent(from, &fromParent, &fromName) || !openParent(to, &toParent, &toName)) return false;
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(fromParent->get(), fromName.c_str(), toParent->get(), toName.c_str(), flags) != 0)
    return errno == EEXIST ? (SetLastError(ERROR_ALREADY_EXISTS), false) : fail(errno);
  return true;
}

bool listBeneath(const BeneathPath& path, std::vector<DirEntry>* entries) {
  const auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  Fd dirFd(openat2Beneath(root->get(), relUtf8(path.rel), O_RDONLY | O_DIRECTORY, 0));
  if (dirFd.get() < 0) return fail(errno);
  struct stat self {};
  if (::fstat(dirFd.get(), &self) != 0) return fail(errno);
  const int walkFd = ::dup(dirFd.get());
  if (walkFd < 0) return fail(errno);
  DIR* dir = ::fdopendir(walkFd);
  if (dir == nullptr) {
    ::close(walkFd);
    return fail(errno);
  }
  entries->clear();
  for (const char* dot : {".", ".."}) {
    DirEntry e;
    e.name = text::Utf8ToUtf16(dot);
    fillStat(self, &e.stat);
    entries->push_back(std::move(e));
  }
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    struct stat st {};
    if (!statName(dirFd.get(), d->d_name, &st)) {
      Fd child(openat2Beneath(dirFd.get(), d->d_name, O_PATH, 0));
      if (child.get() < 0 || ::fstat(child.get(), &st) != 0) continue;
    }
    DirEntry e;
    e.name = text::Utf8ToUtf16(d->d_name);
    e.exactName = text::Utf16ToUtf8(e.name) == d->d_name;
    fillStat(st, &e.stat);
    entries->push_back(std::move(e));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  return err == 0 || fail(err);
}

bool listFileNamesBeneath(const BeneathPath& path, std::vector<std::u16string>* names) {
  const auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  const int fd = openat2Beneath(root->get(), relUtf8(path.rel), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return fail(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return fail(errno);
  }
  names->clear();
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    if (d->d_type != DT_DIR) names->push_back(text::Utf8ToUtf16(d->d_name));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  return err == 0 || fail(err);
}

bool findNameWithSuffixNoCase(const BeneathPath& folder, const std::u16string& stem, const std::u16string& suffix,
                              std::u16string* found) {
  const auto root = openRoot(folder.root);
  if (root->get() < 0) return fail(errno);
  Fd dirFd(openat2Beneath(root->get(), relUtf8(folder.rel), O_PATH | O_DIRECTORY, 0));
  if (dirFd.get() < 0) return fail(errno);
  const std::string stemUtf8 = text::Utf16ToUtf8(stem);
  std::vector<std::string> spellings;
  if (detail::namesFoldedTo(dirFd.get(), detail::foldAscii(stemUtf8 + text::Utf16ToUtf8(suffix)), &spellings)) {
    std::sort(spellings.begin(), spellings.end());
    for (const std::string& name : spellings) {
      if (name.compare(0, stemUtf8.size(), stemUtf8) != 0) continue;  // only the suffix may differ in case
      struct stat st {};
      if (statName(dirFd.get(), name, &st) && !S_ISDIR(st.st_mode)) {
        *found = text::Utf8ToUtf16(name);
        return true;
      }
    }
    return fail(ENOENT);
  }
  // Without an index: every spelling of the suffix that differs in letter case only (at most a
  // few dozen for a short extension), each one fstatat.
  found->clear();
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if ((suffix[i] >= u'a' && suffix[i] <= u'z') || (suffix[i] >= u'A' && suffix[i] <= u'Z')) letters.push_back(i);
  if (letters.size() > 10) return fail(ENOENT);
  for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
    std::u16string s = suffix;
    for (std::size_t b = 0; b < letters.size(); ++b) {
      char16_t& c = s[letters[b]];
      c = (mask >> b) & 1 ? static_cast<char16_t>(c >= u'a' ? c - 32 : c) : static_cast<char16_t>(c <= u'Z' ? c + 32 : c);
    }
    struct stat st {};
    const std::u16string name = stem + s;
    if (statName(dirFd.get(), text::Utf16ToUtf8(name), &st) && !S_ISDIR(st.st_mode) &&
        (found->empty() || name < *found))
      *found = name;
  }
  return !found->empty() || fail(ENOENT);
}

bool spellingsBeneath(const BeneathPath& folder, const std::vector<std::u16string>& names,
                      std::vector<std::vector<std::u16string>>* spellings) {
  detail::FolderId id;
  bool idKnown = false;
  const auto root = openRoot(folder.root, &id, &idKnown);
  if (root->get() < 0) return fail(errno);
  const std::string rel = relUtf8(folder.rel);
  std::shared_ptr<Fd> dirFd = root;
  if (rel != ".") {
    dirFd = std::make_shared<Fd>(openat2Beneath(root->get(), rel, O_PATH | O_DIRECTORY, 0));
    if (dirFd->get() < 0) return fail(errno);
    idKnown = false;
  }
  errno = 0;
  if (!idKnown && !detail::folderIdOf(dirFd->get(), &id)) return fail(errno != 0 ? errno : ENOTDIR);
  std::vector<std::string> folded;
  for (const std::u16string& name : names) folded.push_back(detail::foldAscii(text::Utf16ToUtf8(name)));
  std::vector<std::vector<std::string>> found;
  if (!detail::namesFoldedTo(dirFd->get(), id, folded, &found)) return fail(ENOTSUP);
  spellings->assign(names.size(), {});
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const std::string& name : found[i]) (*spellings)[i].push_back(text::Utf8ToUtf16(name));
  return true;
}

bool freeSpace(int fd, ULONGLONG* bytes) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return fail(errno);
  *bytes = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

bool spaceOf(int fd, SpaceFigures* figures) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return fail(errno);
  figures->available = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
  figures->total = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  figures->free = static_cast<ULONGLONG>(vfs.f_bfree) * vfs.f_frsize;
  return true;
}

bool folderSpace(const std::u16string& folder, SpaceFigures* figures) {
  const auto root = openRoot(folder);
  if (root->get() < 0) return fail(errno);
  return spaceOf(root->get(), figures);
}

bool nameLimitOf(int fd, DWORD* bytes) {
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return fail(errno);
  *bytes = static_cast<DWORD>(vfs.f_namemax);
  return true;
}

bool nameLimit(const std::u16string& folder, DWORD* bytes) {
  const auto root = openRoot(folder);
  if (root->get() < 0) return fail(errno);
  return nameLimitOf(root->get(), bytes);
}

bool readAt(int fd, void* buffer, DWORD length, ULONGLONG offset, DWORD* done) {
  DWORD total = 0;
  auto* p = static_cast<char*>(buffer);
  while (total < length) {
    const ssize_t n = ::pread(fd, p + total, length - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return fail(errno);
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  return true;
}

bool writeAt(int fd, const void* buffer, DWORD length, ULONGLONG offset, DWORD* done) {
  DWORD total = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (total < length) {
    const ssize_t n = ::pwrite(fd, p + total, length - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return fail(errno);
    }
    total += static_cast<DWORD>(n);
  }
  if (done) *done = total;
  return true;
}

bool statHandle(int fd, FileStat* out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  fillStat(st, out);
  return true;
}

bool setSize(int fd, ULONGLONG size) {
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0 || fail(errno);
}

bool flush(int fd) { return ::fsync(fd) == 0 || fail(errno); }

bool setTimes(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  timespec times[2];
  times[0] = lastAccess ? toTimespec(*lastAccess) : timespec{0, UTIME_OMIT};
  times[1] = lastWrite ? toTimespec(*lastWrite) : timespec{0, UTIME_OMIT};
  return ::futimens(fd, times) == 0 || fail(errno);
}

bool setReadOnly(const BeneathPath& path, bool readOnly) {
  const auto root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  Fd fd(openat2Beneath(root->get(), relUtf8(path.rel), O_PATH, 0));
  if (fd.get() < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~0222) : (mode | S_IWUSR);
  // fchmod does not take O_PATH descriptors; go through the descriptor's name.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  return ::chmod(proc.c_str(), mode) == 0 || fail(errno);
}

void closeHandle(int fd) {
  if (fd >= 0) ::close(fd);
}

FILETIME fileTimeNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return toFileTime(ts);
}

}  // namespace lockvane::hostfs
