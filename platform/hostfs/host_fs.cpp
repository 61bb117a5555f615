#include "platform/hostfs/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

#include "platform/asuser/as_user.h"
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
// The account a held folder is served with: its owner's file-system ids.
struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct Held {
  std::shared_ptr<Fd> fd;
  std::shared_ptr<const Owner> owner;
  std::uint64_t mount = 0;  // the mount the folder lies on; nothing below it leaves it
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

// The file-system ids the calling thread works with now, when it took an
// owner's (none: the process's own). A thread that keeps them (a drive's
// request thread) takes them once and keeps them from call to call.
struct ThreadRights {
  bool taken = false;
  Owner owner;
  bool keep = false;
};
thread_local ThreadRights t_rights;

bool sameOwner(const Owner& a, const Owner& b) { return a.uid == b.uid && a.gid == b.gid && a.groups == b.groups; }

// The raw calls change this thread's ids only (the C library's wrappers
// would change every thread's).
bool setIds(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) return false;
  ::syscall(SYS_setfsgid, gid);
  ::syscall(SYS_setfsuid, uid);
  return static_cast<uid_t>(::syscall(SYS_setfsuid, -1)) == uid && static_cast<gid_t>(::syscall(SYS_setfsgid, -1)) == gid;
}

const Owner& processOwner() {
  static const Owner owner = [] {
    Owner o;
    o.uid = ::geteuid();
    o.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      o.groups.resize(static_cast<std::size_t>(count));
      if (::getgroups(count, o.groups.data()) != count) o.groups.clear();
    }
    return o;
  }();
  return owner;
}

// Works with `owner`'s rights until it goes (or for good on a thread that
// keeps them). ok() false when the ids could not be taken: nothing may be
// done then.
class Rights {
 public:
  explicit Rights(const Owner* owner) {
    if (owner == nullptr || (t_rights.taken && sameOwner(t_rights.owner, *owner))) return;
    if (!t_rights.taken && sameOwner(processOwner(), *owner)) return;
    m_ok = setIds(owner->uid, owner->gid, owner->groups);
    m_changed = true;
    t_rights.taken = m_ok;
    if (m_ok) t_rights.owner = *owner;
  }
  ~Rights() {
    if (!m_changed || (m_ok && t_rights.keep)) return;
    const Owner& own = processOwner();
    setIds(own.uid, own.gid, own.groups);
    t_rights.taken = false;
  }
  Rights(const Rights&) = delete;
  Rights& operator=(const Rights&) = delete;
  bool ok() const { return m_ok; }

 private:
  bool m_ok = true;
  bool m_changed = false;
};

// A root folder for one call: its descriptor (get() < 0 on failure, errno
// set), the mount it lies on (0: not known), and, for a held folder, its
// owner's rights on the calling thread for the length of the call.
struct Root {
  std::shared_ptr<Fd> fd;
  std::uint64_t mount = 0;
  std::unique_ptr<Rights> rights;
  const Fd* operator->() const { return fd.get(); }
};

// The folder's descriptor, held or freshly opened (never through a link in
// its last component). A held folder's id comes with it.
Root openRoot(const std::u16string& root, detail::FolderId* id = nullptr, bool* idKnown = nullptr) {
  if (idKnown != nullptr) *idKnown = false;
  Root r;
  std::shared_ptr<const Owner> owner;
  {
    std::shared_lock<std::shared_mutex> lock(g_heldLock);
    auto it = g_held.find(root);
    if (it != g_held.end()) {
      if (id != nullptr && idKnown != nullptr && it->second.idKnown) {
        *id = it->second.id;
        *idKnown = true;
      }
      r.fd = it->second.fd;
      r.mount = it->second.mount;
      owner = it->second.owner;
    }
  }
  if (r.fd != nullptr) {
    r.rights = std::make_unique<Rights>(owner.get());
    if (!r.rights->ok()) {
      r.fd = std::make_shared<Fd>();
      errno = EACCES;
    }
    return r;
  }
  r.fd = std::make_shared<Fd>(::open(text::Utf16ToUtf8(root).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return r;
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

// What is made below a folder is its owner's alone, whatever the umask
// left of the mode it was made with.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// st: the file as just made; it is updated with the owner and mode given.
void giveOwner(const std::u16string& root, int fd, struct stat* st) {
  if ((st->st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) == 0)
    st->st_mode = (st->st_mode & ~07777) | kFileMode;
  uid_t uid;
  gid_t gid;
  if (!ownerFor(root, &uid, &gid) || (st->st_uid == uid && st->st_gid == gid)) return;
  if (::fchown(fd, uid, gid) == 0) {
    st->st_uid = uid;
    st->st_gid = gid;
  }
  // Otherwise kept as made: the file is there, only its owner differs.
}

// The folder `name` just made in dirFd.
bool giveOwnerAt(const std::u16string& root, int dirFd, const std::string& name) {
  Fd made(::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (made.get() < 0 || ::fstat(made.get(), &st) != 0) return false;
  if ((st.st_mode & 07777) != kFolderMode) {
    const std::string proc = "/proc/self/fd/" + std::to_string(made.get());
    if (::chmod(proc.c_str(), kFolderMode) != 0) return false;
  }
  uid_t uid;
  gid_t gid;
  if (ownerFor(root, &uid, &gid) && (st.st_uid != uid || st.st_gid != gid) &&
      ::fchownat(made.get(), "", uid, gid, AT_EMPTY_PATH) != 0) {
    // Kept as made: the folder is there, only its owner differs.
  }
  return true;
}

int openat2Beneath(int dirfd, const std::string& rel, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  // Nothing mounted below the folder is entered: a file system a person
  // mounted there may never answer.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return static_cast<int>(fd);
}

// Opens path's folder (as O_PATH) and gives the last component.
bool openParent(const BeneathPath& path, Root* rootOut, std::shared_ptr<Fd>* parent, std::string* name) {
  Root& root = *rootOut;
  root = openRoot(path.root);
  if (root->get() < 0) return fail(errno);
  const std::string rel = relUtf8(path.rel);
  const std::size_t slash = rel.rfind('/');
  *name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (name->empty() || *name == "." || *name == "..") return fail(EACCES);
  if (slash == std::string::npos) {
    *parent = root.fd;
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

struct stat statFromStatx(const struct statx& sx) {
  struct stat st {};
  st.st_mode = sx.stx_mode;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_nlink = sx.stx_nlink;
  st.st_ino = sx.stx_ino;
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = timespec{sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st.st_mtim = timespec{sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = timespec{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  return st;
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
// A name on another mount than `mount` (a file system mounted there; 0:
// not checked) fails with EXDEV. What is cached is enough: a file system
// mounted there is not asked, so it cannot hold the caller.
bool statName(int dirFd, const std::string& name, struct stat* st, std::uint64_t mount = 0) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  struct statx sx {};
  if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_MNT_ID, &sx) !=
      0)
    return false;
  if (mount != 0 && (sx.stx_mask & STATX_MNT_ID) != 0 && sx.stx_mnt_id != mount) {
    errno = EXDEV;
    return false;
  }
  *st = statFromStatx(sx);
  return !S_ISLNK(st->st_mode);
}

// The mount a descriptor's file lies on; 0 when the kernel does not say.
std::uint64_t mountOf(int fd, struct stat* st = nullptr) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_MNT_ID,
              &sx) != 0)
    return 0;
  if (st != nullptr) *st = statFromStatx(sx);
  return (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
}

// Whether the mount `mount` is a FUSE file system an account other than
// root mounted (its "user_id" is that account's).
bool mountedByAPerson(std::uint64_t mount) {
  FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return true;  // not known: not served
  char* line = nullptr;
  std::size_t capacity = 0;
  bool person = false;
  const std::string id = std::to_string(mount) + " ";
  while (::getline(&line, &capacity, table) > 0) {
    const std::string text(line);
    if (text.compare(0, id.size(), id) != 0) continue;
    const std::size_t dash = text.find(" - ");
    if (dash == std::string::npos) break;
    std::string type = text.substr(dash + 3);
    type.resize(type.find(' ') == std::string::npos ? type.size() : type.find(' '));
    const std::size_t user = text.find("user_id=", dash);
    if (type.rfind("fuse", 0) == 0 && user != std::string::npos) {
      const std::size_t digits = user + 8;
      const std::size_t end = text.find_first_not_of("0123456789", digits);
      person = text.substr(digits, end == std::string::npos ? std::string::npos : end - digits) != "0";
    }
    break;
  }
  std::free(line);
  std::fclose(table);
  return person;
}

}  // namespace

bool holdFolder(const std::u16string& root, const asuser::Account& servedAs) {
  std::string path = text::Utf16ToUtf8(root);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos || name.empty() || name == "." || name == "..") return fail(EACCES);
  // The folder it lies in (a person's sync folder) is reached through no
  // link at all, and given up when a file system on the way does not answer.
  struct Opened {
    std::mutex lock;
    int fd = -1;
    int error = ETIMEDOUT;
    bool abandoned = false;
  };
  auto opened = std::make_shared<Opened>();
  const std::string above = slash == 0 ? "/" : path.substr(0, slash);
  const bool ended = asuser::RunAs(asuser::ProgramAccount(), [opened, above] {
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, above.c_str(), &how, sizeof how));
    const int error = errno;
    std::lock_guard<std::mutex> guard(opened->lock);
    if (opened->abandoned) {
      if (fd >= 0) ::close(fd);
      return;
    }
    opened->fd = fd;
    opened->error = error;
  });
  Fd parent;
  {
    std::lock_guard<std::mutex> guard(opened->lock);
    opened->abandoned = !ended;
    if (ended) parent.reset(opened->fd);
    else if (opened->fd >= 0) ::close(opened->fd);
    if (parent.get() < 0) return fail(opened->error);
  }
  // Looked at without asking a file system mounted there, and refused when
  // a person mounted it: such a file system may never answer, or show
  // anything.
  struct stat sync {};
  const std::uint64_t syncMount = mountOf(parent.get(), &sync);
  if (syncMount == 0 || mountedByAPerson(syncMount)) return fail(EACCES);
  // O_NOFOLLOW with O_PATH opens a link itself: the type test refuses it.
  auto fd = std::make_shared<Fd>(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd->get() < 0) return fail(errno);
  struct stat self {};
  const std::uint64_t boxMount = mountOf(fd->get(), &self);
  if (!S_ISDIR(self.st_mode)) return fail(S_ISLNK(self.st_mode) ? ELOOP : ENOTDIR);
  // Only a folder of the account's own in a sync folder of theirs is served,
  // with their rights: what is shown as theirs must be theirs.
  if (self.st_uid != servedAs.uid || sync.st_uid != servedAs.uid) {
    SetLastError(ERROR_INVALID_OWNER);
    return false;
  }
  if (boxMount != syncMount) return fail(EACCES);
  auto owner = std::make_shared<Owner>();
  if (servedAs.uid == processOwner().uid) {
    *owner = processOwner();
  } else {
    owner->uid = servedAs.uid;
    owner->gid = servedAs.gid;
    owner->groups = servedAs.groups;
  }
  // A folder others may enter or list shows them its names and lets them
  // read what is stored there: it is closed, by its owner, the folder only.
  if ((self.st_mode & 0077) != 0) {
    Rights rights(owner.get());
    if (!rights.ok()) return fail(EACCES);
    // fchmod takes no O_PATH descriptor; the descriptor's name is the folder
    // it was opened as, never a link.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd->get());
    if (::chmod(proc.c_str(), 0700) != 0) return fail(errno);
  }
  Held held;
  held.fd = std::move(fd);
  held.uid = owner->uid;
  held.gid = owner->gid;
  held.owner = std::move(owner);
  held.mount = boxMount;
  held.idKnown = detail::folderIdOf(held.fd->get(), &held.id);
  std::unique_lock<std::shared_mutex> lock(g_heldLock);
  auto [it, added] = g_held.emplace(root, std::move(held));
  if (!added) ++it->second.holds;
  return true;
}

void keepOwnerRightsOnThisThread(bool keep) {
  t_rights.keep = keep;
  if (!keep && t_rights.taken) {
    const Owner& own = processOwner();
    setIds(own.uid, own.gid, own.groups);
    t_rights.taken = false;
  }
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
  if (statName(root->get(), rel, &quick, root.mount)) {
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
  const int fd = openat2Beneath(root->get(), relUtf8(path.rel), flags, kFileMode);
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
  Root root;
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &root, &parent, &name)) return false;
  if (::mkdirat(parent->get(), name.c_str(), kFolderMode) != 0)
    return errno == EEXIST ? (SetLastError(ERROR_ALREADY_EXISTS), false) : fail(errno);
  // A folder that cannot be made the owner's alone is not left behind.
  if (!giveOwnerAt(path.root, parent->get(), name)) {
    const int err = errno;
    ::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR);
    return fail(err);
  }
  return true;
}

bool removeDirectoryBeneath(const BeneathPath& path) {
  Root root;
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &root, &parent, &name)) return false;
  return ::unlinkat(parent->get(), name.c_str(), AT_REMOVEDIR) == 0 || fail(errno);
}

bool deleteFileBeneath(const BeneathPath& path) {
  Root root;
  std::shared_ptr<Fd> parent;
  std::string name;
  if (!openParent(path, &root, &parent, &name)) return false;
  return ::unlinkat(parent->get(), name.c_str(), 0) == 0 || fail(errno);
}

bool moveBeneath(const BeneathPath& from, const BeneathPath& to, bool replace) {
  if (from.root != to.root) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return false;
  }
  Root fromRoot, toRoot;
  std::shared_ptr<Fd> fromParent, toParent;
  std::string fromName, toName;
  if (!openParent(from, &fromRoot, &fromParent, &fromName) || !openParent(to, &toRoot, &toParent, &toName))
    return false;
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
    if (!statName(dirFd.get(), d->d_name, &st, root.mount)) {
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
      if (statName(dirFd.get(), name, &st, root.mount) && !S_ISDIR(st.st_mode)) {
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
    if (statName(dirFd.get(), text::Utf16ToUtf8(name), &st, root.mount) && !S_ISDIR(st.st_mode) &&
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
  std::shared_ptr<Fd> dirFd = root.fd;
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
