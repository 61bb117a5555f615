#include "platform/asuser/as_user.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sessions/sessions.h"

namespace lockvane::asuser {
namespace {

// Calls given up on are left running; past this many still stuck (a hung
// file system) new calls are refused at once instead of piling up threads.
constexpr int kMaxStuck = 32;
std::atomic<int> g_stuck{0};
std::atomic<unsigned> g_tempCounter{0};

bool fillAccount(const struct passwd& entry, Account* account) {
  account->uid = entry.pw_uid;
  account->gid = entry.pw_gid;
  account->home = entry.pw_dir != nullptr ? entry.pw_dir : "";
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(count));
  account->groups = std::move(groups);
  return true;
}

// Takes the account's file-system ids on the calling thread. The raw calls
// change this thread's ids only (the C library's wrappers would change every
// thread's); leaving fsuid 0 also drops the thread's file capabilities.
bool takeIds(const Account& a) {
  if (a.uid == 0) return true;
  if (::syscall(SYS_setgroups, a.groups.size(), a.groups.data()) != 0) return false;
  ::syscall(SYS_setfsgid, a.gid);
  ::syscall(SYS_setfsuid, a.uid);
  return static_cast<uid_t>(::syscall(SYS_setfsuid, -1)) == a.uid &&
         static_cast<gid_t>(::syscall(SYS_setfsgid, -1)) == a.gid;
}

int openat2NoLinks(int dir, const char* path, std::uint64_t flags, mode_t mode, std::uint64_t resolve = 0) {
  struct open_how how {};
  how.flags = flags | O_CLOEXEC | O_NOFOLLOW;
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS | resolve;
  return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

Result fromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Result::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return Result::kDenied;
    case ELOOP:
      return Result::kLink;
    case EISDIR:
    case ENXIO:
      return Result::kNotRegular;
    case EFBIG:
      return Result::kTooLarge;
    default:
      return Result::kFailed;
  }
}

// A name below `dir` opened as a folder to empty: never through a link, and
// never into another file system mounted there (which may not answer).
// -1 with ELOOP for a link, ENOTDIR for what is no folder, EXDEV for a mount.
int openChildFolder(int dir, const char* name) {
  return openat2NoLinks(dir, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, RESOLVE_BENEATH | RESOLVE_NO_XDEV);
}

constexpr int kMaxTreeDepth = 256;

// Removes every name below the folder open as `dirFd`, counting each
// against `*left`; the first failure is kept, the rest still tried.
Result emptyFolderHere(int dirFd, int depth, std::size_t* left) {
  const int walk = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = walk >= 0 ? fdopendir(walk) : nullptr;
  if (dir == nullptr) {
    if (walk >= 0) ::close(walk);
    return fromErrno(errno);
  }
  Result r = Result::kOk;
  while (struct dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (*left == 0) {
      r = Result::kTooLarge;
      break;
    }
    --*left;
    Result step = Result::kOk;
    const int child = openChildFolder(dirFd, name);
    if (child >= 0) {
      step = depth >= kMaxTreeDepth ? Result::kTooLarge : emptyFolderHere(child, depth + 1, left);
      ::close(child);
      if (step == Result::kOk && unlinkat(dirFd, name, AT_REMOVEDIR) != 0) step = fromErrno(errno);
    } else if (errno == ENOTDIR || errno == ELOOP) {
      // A file, a link, a FIFO or a device: the name goes, what it stands for stays.
      if (unlinkat(dirFd, name, 0) != 0) step = fromErrno(errno);
    } else {
      step = errno == EXDEV ? Result::kDenied : fromErrno(errno);
    }
    if (r == Result::kOk) r = step;
    if (step == Result::kTooLarge) break;
  }
  closedir(dir);
  return r;
}

// The folder part and the last name of an absolute path; false when the
// name is empty, "." or "..".
bool splitPath(const std::string& path, std::string* parent, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p.front() != '/' || p == "/") return false;
  const std::size_t slash = p.rfind('/');
  *parent = slash == 0 ? "/" : p.substr(0, slash);
  *name = p.substr(slash + 1);
  return !name->empty() && *name != "." && *name != "..";
}

// Why a folder could not be opened: a link at its end reads ENOTDIR with
// O_NOFOLLOW, and is told apart here.
Result folderFailure(int dir, const char* path, int error) {
  if (error != ENOTDIR) return fromErrno(error);
  struct stat st {};
  if (fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISLNK(st.st_mode) ? Result::kLink : Result::kNotRegular;
  return errno == ENOTDIR ? Result::kMissing : fromErrno(errno);
}

// The folder, opened to work in, or -1 with the reason in *failure.
int openFolderHere(const std::string& path, Result* failure) {
  const int fd = openat2NoLinks(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY, 0);
  if (fd < 0) *failure = folderFailure(AT_FDCWD, path.c_str(), errno);
  return fd;
}

Entry::Kind kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return Entry::Kind::kFolder;
  if (S_ISREG(mode)) return Entry::Kind::kFile;
  if (S_ISLNK(mode)) return Entry::Kind::kLink;
  return Entry::Kind::kOther;
}

// What a call hands back from its thread: the caller reads it only when the
// call ended in time; a descriptor opened after the caller gave up is
// closed by the thread.
struct Outcome {
  std::mutex lock;
  bool abandoned = false;
  Result result = Result::kFailed;
  int fd = -1;
  std::vector<std::uint8_t> bytes;
  std::vector<Entry> entries;
  Entry entry;
  std::uint64_t available = 0;
  std::uint64_t total = 0;
};

enum class End { kDone, kNoIds, kTimedOut };

End runThread(const Account& account, std::function<void()> work, int timeoutMs) {
  if (g_stuck.load() >= kMaxStuck) return End::kTimedOut;
  struct Run {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool idsTaken = false;
  };
  auto state = std::make_shared<Run>();
  try {
    std::thread([state, account, work = std::move(work)] {
      const bool ids = takeIds(account);
      if (ids) work();
      std::lock_guard<std::mutex> guard(state->lock);
      state->finished = true;
      state->idsTaken = ids;
      if (state->abandoned) --g_stuck;
      state->done.notify_all();
    }).detach();
  } catch (...) {
    return End::kNoIds;
  }
  std::unique_lock<std::mutex> guard(state->lock);
  if (!state->done.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state->finished; })) {
    state->abandoned = true;
    ++g_stuck;
    return End::kTimedOut;
  }
  return state->idsTaken ? End::kDone : End::kNoIds;
}

Result run(const Account& account, const std::shared_ptr<Outcome>& outcome, std::function<void()> work,
           int timeoutMs) {
  const End end = runThread(account, std::move(work), timeoutMs);
  std::lock_guard<std::mutex> guard(outcome->lock);
  if (end == End::kDone) return outcome->result;
  outcome->abandoned = true;
  if (outcome->fd >= 0) ::close(outcome->fd);
  outcome->fd = -1;
  return end == End::kTimedOut ? Result::kTimedOut : Result::kFailed;
}

}  // namespace

bool AccountByName(const std::string& name, Account* account) {
  if (name.empty()) return false;
  if (name == "SYSTEM") return AccountByUid(0, account);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  return fillAccount(entry, account);
}

bool AccountByUid(uid_t uid, Account* account) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  return fillAccount(entry, account);
}

bool ConsoleAccount(Account* account) {
  std::string name;
  return sessions::ConsoleUserName(&name) && AccountByName(name, account);
}

Account ProgramAccount() {
  Account account;
  account.uid = geteuid();
  account.gid = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    account.groups.resize(static_cast<std::size_t>(count));
    if (getgroups(count, account.groups.data()) != count) account.groups.clear();
  }
  if (struct passwd* entry = getpwuid(account.uid)) account.home = entry->pw_dir != nullptr ? entry->pw_dir : "";
  return account;
}

bool RunAs(const Account& account, std::function<void()> work, int timeoutMs) {
  return runThread(account, std::move(work), timeoutMs) == End::kDone;
}

int OpenRegularHere(const std::string& path, int flags, mode_t mode) {
  // Looked at first without opening, so a FIFO or a device is never opened.
  struct stat before {};
  bool existed = false;
  const int probe = openat2NoLinks(AT_FDCWD, path.c_str(), O_PATH, 0);
  if (probe >= 0) {
    const int got = fstat(probe, &before);
    ::close(probe);
    if (got != 0) return -1;
    if (S_ISLNK(before.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISREG(before.st_mode)) {
      errno = S_ISDIR(before.st_mode) ? EISDIR : ENXIO;
      return -1;
    }
    existed = true;
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return -1;
  }
  int open = flags | O_NONBLOCK | O_NOCTTY;
  // A file made here is new: whatever appears in its place meanwhile is refused.
  open = existed ? open & ~O_CREAT : open | O_EXCL;
  const int fd = openat2NoLinks(AT_FDCWD, path.c_str(), static_cast<std::uint64_t>(open), mode);
  if (fd < 0) return -1;
  struct stat after {};
  if (fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) ||
      (existed && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  return fd;
}

Result ReadFile(const Account& account, const std::string& path, std::size_t maxBytes,
                std::vector<std::uint8_t>* bytes, int timeoutMs) {
  bytes->clear();
  auto outcome = std::make_shared<Outcome>();
  const Result result = run(
      account, outcome,
      [outcome, path, maxBytes] {
        Result r = Result::kOk;
        std::vector<std::uint8_t> got;
        const int fd = OpenRegularHere(path, O_RDONLY);
        if (fd < 0) {
          r = fromErrno(errno);
        } else {
          struct stat st {};
          if (fstat(fd, &st) != 0) {
            r = Result::kFailed;
          } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
            r = Result::kTooLarge;
          } else {
            // The size said is only a hint: the read stops one past the bound.
            got.resize(static_cast<std::size_t>(st.st_size) + 1);
            std::size_t done = 0;
            for (;;) {
              if (done == got.size()) {
                if (got.size() > maxBytes) break;
                got.resize(std::min(maxBytes + 1, got.size() * 2 + 4096));
              }
              const ssize_t n = ::read(fd, got.data() + done, got.size() - done);
              if (n < 0 && errno == EINTR) continue;
              if (n < 0) {
                r = Result::kFailed;
                break;
              }
              if (n == 0) break;
              done += static_cast<std::size_t>(n);
            }
            if (r == Result::kOk && done > maxBytes) r = Result::kTooLarge;
            got.resize(r == Result::kOk ? done : 0);
          }
          ::close(fd);
        }
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
        outcome->bytes = std::move(got);
      },
      timeoutMs);
  if (result == Result::kOk) *bytes = std::move(outcome->bytes);
  return result;
}

Result ListFolder(const Account& account, const std::string& path, std::vector<Entry>* entries,
                  std::size_t maxEntries, int timeoutMs) {
  entries->clear();
  auto outcome = std::make_shared<Outcome>();
  const Result result = run(
      account, outcome,
      [outcome, path, maxEntries] {
        Result r = Result::kOk;
        std::vector<Entry> found;
        const int fd = openat2NoLinks(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0);
        DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (dir == nullptr) {
          r = folderFailure(AT_FDCWD, path.c_str(), errno);
          if (fd >= 0) ::close(fd);
        } else {
          while (struct dirent* d = readdir(dir)) {
            const std::string name = d->d_name;
            if (name == "." || name == "..") continue;
            if (found.size() == maxEntries) {
              r = Result::kTooLarge;
              break;
            }
            struct stat st {};
            if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            Entry e;
            e.name = name;
            e.kind = kindOf(st.st_mode);
            e.size = static_cast<std::uint64_t>(st.st_size);
            e.owner = st.st_uid;
            if (e.kind == Entry::Kind::kFolder || e.kind == Entry::Kind::kFile) {
              e.mayRead = faccessat(dirfd(dir), d->d_name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
              e.mayWrite = faccessat(dirfd(dir), d->d_name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
              e.mayEnter = e.kind == Entry::Kind::kFolder &&
                           faccessat(dirfd(dir), d->d_name, X_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
            }
            found.push_back(std::move(e));
          }
          closedir(dir);
        }
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
        outcome->entries = std::move(found);
      },
      timeoutMs);
  if (result == Result::kOk) *entries = std::move(outcome->entries);
  return result;
}

Result InspectHere(const std::string& path, Entry* entry) {
  Entry e;
  Result r = Result::kOk;
  std::string parent, name;
  if (!splitPath(path, &parent, &name)) {
    // The root folder itself.
    name = "/";
    parent.clear();
  }
  const int fd = openat2NoLinks(AT_FDCWD, path.c_str(), O_PATH, 0);
  struct stat st {};
  if (fd < 0) {
    r = fromErrno(errno);
  } else if (fstat(fd, &st) != 0) {
    r = Result::kFailed;
  } else {
    e.name = name;
    e.kind = kindOf(st.st_mode);
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.owner = st.st_uid;
    if (e.kind == Entry::Kind::kFolder || e.kind == Entry::Kind::kFile) {
      e.mayRead = faccessat(fd, "", R_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
      e.mayWrite = faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
      e.mayEnter = e.kind == Entry::Kind::kFolder && faccessat(fd, "", X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
    }
  }
  if (fd >= 0) ::close(fd);
  *entry = std::move(e);
  return r;
}

Result Inspect(const Account& account, const std::string& path, Entry* entry, int timeoutMs) {
  auto outcome = std::make_shared<Outcome>();
  const Result result = run(
      account, outcome,
      [outcome, path] {
        Entry e;
        const Result r = InspectHere(path, &e);
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
        outcome->entry = std::move(e);
      },
      timeoutMs);
  if (result == Result::kOk) *entry = outcome->entry;
  return result;
}

Result FolderSpaceHere(const std::string& path, std::uint64_t* available, std::uint64_t* total) {
  Result r = Result::kOk;
  struct statvfs info {};
  const int fd = openFolderHere(path, &r);
  if (fd >= 0) {
    if (fstatvfs(fd, &info) != 0) r = fromErrno(errno);
    ::close(fd);
  }
  *available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  *total = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
  return r;
}

Result FolderSpace(const Account& account, const std::string& path, std::uint64_t* available, std::uint64_t* total,
                   int timeoutMs) {
  auto outcome = std::make_shared<Outcome>();
  const Result result = run(
      account, outcome,
      [outcome, path] {
        std::uint64_t free = 0, all = 0;
        const Result r = FolderSpaceHere(path, &free, &all);
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
        outcome->available = free;
        outcome->total = all;
      },
      timeoutMs);
  if (result == Result::kOk) {
    *available = outcome->available;
    *total = outcome->total;
  }
  return result;
}

Result MakeFolder(const Account& account, const std::string& path, mode_t mode, int timeoutMs) {
  std::string parent, name;
  if (!splitPath(path, &parent, &name)) return Result::kFailed;
  auto outcome = std::make_shared<Outcome>();
  return run(
      account, outcome,
      [outcome, parent, name, mode] {
        Result r = Result::kOk;
        const int dir = openFolderHere(parent, &r);
        if (dir >= 0) {
          const bool made = mkdirat(dir, name.c_str(), 0700) == 0;
          if (!made && errno != EEXIST) r = fromErrno(errno);
          if (r == Result::kOk) {
            const int folder = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0) {
              r = folderFailure(dir, name.c_str(), errno);
            } else {
              // The mode asked for, whatever the process's umask.
              if (made && fchmod(folder, mode) != 0) r = Result::kFailed;
              ::close(folder);
            }
          }
          ::close(dir);
        }
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
      },
      timeoutMs);
}

namespace {

// Writes what `fill` puts into a fresh file beside `path`, then renames it
// over `path` (never over a link, a folder or a FIFO). `fill` runs on the
// account's thread; false from it leaves nothing behind.
Result writeVia(const Account& account, const std::string& path, mode_t mode, int timeoutMs, bool replace,
                std::function<Result(int fd)> fill) {
  std::string parent, name;
  if (!splitPath(path, &parent, &name)) return Result::kFailed;
  auto outcome = std::make_shared<Outcome>();
  const std::string temp = "." + name + ".lv" + std::to_string(getpid()) + "-" + std::to_string(++g_tempCounter);
  return run(
      account, outcome,
      [outcome, parent, name, temp, mode, replace, fill = std::move(fill)] {
        Result r = Result::kOk;
        const int dir = openFolderHere(parent, &r);
        if (dir >= 0) {
          struct stat there {};
          if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
              (!replace || !S_ISREG(there.st_mode))) {
            r = !replace ? Result::kExists : S_ISLNK(there.st_mode) ? Result::kLink : Result::kNotRegular;
          } else {
            const int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
              r = fromErrno(errno);
            } else {
              r = fill(fd);
              if (r == Result::kOk && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) r = Result::kFailed;
              if (::close(fd) != 0 && r == Result::kOk) r = Result::kFailed;
              if (r == Result::kOk &&
                  renameat2(dir, temp.c_str(), dir, name.c_str(), replace ? 0 : RENAME_NOREPLACE) != 0)
                r = errno == EEXIST ? Result::kExists : fromErrno(errno);
              if (r != Result::kOk) unlinkat(dir, temp.c_str(), 0);
            }
          }
          ::close(dir);
        }
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
      },
      timeoutMs);
}

Result writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 && (errno == EFBIG || errno == ENOSPC) ? Result::kTooLarge : Result::kFailed;
    done += static_cast<std::size_t>(n);
  }
  return Result::kOk;
}

// A private copy of the bytes for the writing thread, wiped when it goes
// (a backup holds a wrapped key).
std::function<Result(int)> bytesFiller(std::span<const std::uint8_t> bytes) {
  auto copy = std::shared_ptr<std::vector<std::uint8_t>>(new std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                         [](std::vector<std::uint8_t>* v) {
                                                           explicit_bzero(v->data(), v->size());
                                                           delete v;
                                                         });
  return [copy](int fd) { return writeAll(fd, copy->data(), copy->size()); };
}

}  // namespace

Result WriteFile(const Account& account, const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
                 int timeoutMs) {
  return writeVia(account, path, mode, timeoutMs, true, bytesFiller(bytes));
}

Result WriteNewFile(const Account& account, const std::string& path, std::span<const std::uint8_t> bytes,
                    mode_t mode, int timeoutMs) {
  return writeVia(account, path, mode, timeoutMs, false, bytesFiller(bytes));
}

Result CopyFile(const Account& account, const std::string& path, int sourceFd, mode_t mode, int timeoutMs) {
  const int source = fcntl(sourceFd, F_DUPFD_CLOEXEC, 0);
  if (source < 0) return Result::kFailed;
  auto owned = std::shared_ptr<int>(new int(source), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  return writeVia(account, path, mode, timeoutMs, true, [owned](int fd) {
    std::vector<std::uint8_t> buffer(1 << 16);
    off_t at = 0;
    for (;;) {
      const ssize_t got = ::pread(*owned, buffer.data(), buffer.size(), at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Result::kFailed;
      if (got == 0) return Result::kOk;
      const Result r = writeAll(fd, buffer.data(), static_cast<std::size_t>(got));
      if (r != Result::kOk) return r;
      at += got;
    }
  });
}

bool TakeRightsHere(const Account& account) { return takeIds(account); }

Result OpenFile(const Account& account, const std::string& path, bool forWrite, int* fd, mode_t mode, int timeoutMs) {
  *fd = -1;
  auto outcome = std::make_shared<Outcome>();
  const Result result = run(
      account, outcome,
      [outcome, path, forWrite, mode] {
        const int opened = OpenRegularHere(path, forWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY, mode);
        const Result r = opened < 0 ? fromErrno(errno) : Result::kOk;
        // Reads and writes on it may wait like any file's.
        if (opened >= 0) fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
        if (opened >= 0 && outcome->abandoned) {
          ::close(opened);
        } else {
          outcome->fd = opened;
        }
      },
      timeoutMs);
  if (result == Result::kOk) {
    std::lock_guard<std::mutex> guard(outcome->lock);
    *fd = outcome->fd;
    outcome->fd = -1;
  }
  return result;
}

Result RemoveTree(const Account& account, const std::string& path, std::size_t maxEntries, int timeoutMs) {
  std::string parent, name;
  if (!splitPath(path, &parent, &name)) return Result::kFailed;
  auto outcome = std::make_shared<Outcome>();
  return run(
      account, outcome,
      [outcome, parent, name, maxEntries] {
        Result r = Result::kOk;
        const int dir = openFolderHere(parent, &r);
        if (dir >= 0) {
          const int folder = openChildFolder(dir, name.c_str());
          if (folder >= 0) {
            std::size_t left = maxEntries;
            r = emptyFolderHere(folder, 0, &left);
            ::close(folder);
            if (r == Result::kOk && unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) r = fromErrno(errno);
          } else if (errno == ENOTDIR || errno == ELOOP) {
            if (unlinkat(dir, name.c_str(), 0) != 0) r = fromErrno(errno);
          } else if (errno != ENOENT) {
            r = errno == EXDEV ? Result::kDenied : fromErrno(errno);
          }
          ::close(dir);
        }
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
      },
      timeoutMs);
}

Result RemoveFile(const Account& account, const std::string& path, int timeoutMs) {
  std::string parent, name;
  if (!splitPath(path, &parent, &name)) return Result::kFailed;
  auto outcome = std::make_shared<Outcome>();
  return run(
      account, outcome,
      [outcome, parent, name] {
        Result r = Result::kOk;
        const int dir = openFolderHere(parent, &r);
        if (dir >= 0 && unlinkat(dir, name.c_str(), 0) != 0) r = fromErrno(errno);
        if (dir >= 0) ::close(dir);
        std::lock_guard<std::mutex> guard(outcome->lock);
        outcome->result = r;
      },
      timeoutMs);
}

}  // namespace lockvane::asuser
