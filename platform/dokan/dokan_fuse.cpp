// The file-system library on FUSE: each FUSE request becomes the Dokan-shaped
// operation sequence the system's file system expects (open, work, cleanup,
// close), with the per-open context kept in the FUSE file handle. This file
// holds the operation table; dokan_mounts.cpp mounts and removes drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dokan/dokan_internal.h"
#include "platform/fuse/guarded_callback.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::dokan::detail {

namespace {

Instance* self() { return static_cast<Instance*>(fuse_get_context()->private_data); }

void track(OpenHandle* h, const std::u16string& path) {
  std::lock_guard<std::mutex> lock(self()->openLock);
  self()->open[h] = path;
}

void untrack(OpenHandle* h) {
  std::lock_guard<std::mutex> lock(self()->openLock);
  self()->open.erase(h);
  for (auto& [name, handles] : self()->hidden) std::erase(handles, h);
}

// Opens follow their file when it is renamed (a folder takes its files along).
void retrack(const std::u16string& from, const std::u16string& to) {
  std::lock_guard<std::mutex> lock(self()->openLock);
  for (auto& [h, path] : self()->open) {
    if (path == from) path = to;
    else if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 && path[from.size()] == u'\\')
      path = to + path.substr(from.size());
  }
}

// FUSE moves a file that is unlinked while open to a name of this form and
// unlinks that name at the last release.
bool isHiddenName(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'\\');
  return path.compare(slash == std::u16string::npos ? 0 : slash + 1, 12, u".fuse_hidden") == 0;
}
DOKAN_OPERATIONS* ops() { return self()->operations; }

DOKAN_FILE_INFO freshInfo(bool directory = false) {
  DOKAN_FILE_INFO info{};
  info.DokanOptions = self()->options;
  info.ProcessId = static_cast<ULONG>(fuse_get_context()->pid);
  info.IsDirectory = directory ? 1 : 0;
  return info;
}

OpenHandle* handleOf(const fuse_file_info* fi) {
  return fi != nullptr ? reinterpret_cast<OpenHandle*>(static_cast<std::uintptr_t>(fi->fh)) : nullptr;
}

std::u16string dokanPath(const char* path) {
  // With hard_remove, release may come without a path: the context is enough.
  std::u16string p = path != nullptr ? text::Utf8ToUtf16(path) : std::u16string();
  for (char16_t& c : p)
    if (c == u'/') c = u'\\';
  if (p.empty()) p = u"\\";
  return p;
}

// Names the drive cannot stand for: a backslash separates its paths, and a
// name that is no valid UTF-8 has no UTF-16 form that leads back to it. Such
// paths reach no file, and nothing is made under them.
bool unusablePath(const char* path) {
  if (path == nullptr) return false;
  const std::string_view p(path);
  return p.find('\\') != std::string_view::npos || text::Utf16ToUtf8(text::Utf8ToUtf16(p)) != p;
}

int toErrno(int status) {
  if (status >= 0) return 0;
  switch (static_cast<DWORD>(-status)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME: return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return -EACCES;
    case ERROR_NOT_SAME_DEVICE: return -EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return -EEXIST;
    case ERROR_DIR_NOT_EMPTY: return -ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return -ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return -ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME: return -EINVAL;
    case ERROR_DIRECTORY: return -ENOTDIR;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return -EBUSY;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: return -EOPNOTSUPP;
    case ERROR_INSUFFICIENT_BUFFER: return -ERANGE;
    case ERROR_OPERATION_ABORTED: return -EINTR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return -ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return -EMFILE;
    default: return -EIO;
  }
}

timespec toTimespec(const FILETIME& ft) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr ULONGLONG kEpoch = 11644473600ULL;
  const ULONGLONG secs = ticks / 10000000ULL;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(secs >= kEpoch ? secs - kEpoch : 0);
  ts.tv_nsec = static_cast<long>((ticks % 10000000ULL) * 100);
  return ts;
}

FILETIME toFileTime(const timespec& ts) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// links < 0: not known (a listing), counted as a fresh file's.
void fillStat(DWORD attributes, ULONGLONG size, long links, const FILETIME& access, const FILETIME& write,
              const FILETIME& change, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The kernel checks these (default_permissions): the console user, the
  // owner, and root may use the drive; nobody else may.
  mode_t mode = dir ? (S_IFDIR | 0700) : (S_IFREG | 0600);
  if (attributes & FILE_ATTRIBUTE_READONLY) mode &= ~0222;
  st->st_mode = mode;
  st->st_nlink = links >= 0 ? static_cast<nlink_t>(links) : (dir ? 2 : 1);
  st->st_size = static_cast<off_t>(size);
  st->st_blksize = 4096;
  st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
  st->st_uid = self()->ownerUid;
  st->st_gid = self()->ownerGid;
  st->st_atim = toTimespec(access);
  st->st_mtim = toTimespec(write);
  st->st_ctim = toTimespec(change);
}

// Runs open, body, cleanup and close for a request that has no open handle.
template <typename Body>
int withTemporaryOpen(const std::u16string& path, DWORD access, bool directory, Body body) {
  DOKAN_FILE_INFO info = freshInfo(directory);
  int status = directory ? ops()->OpenDirectory(path.c_str(), &info)
                         : ops()->CreateFile(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             OPEN_EXISTING, 0, &info);
  if (status < 0) return status;
  status = body(info);
  if (ops()->Cleanup) {
    // A delete the body asked for happens here: if it fails, that is the
    // answer, not the body's yes.
    const int cleaned = ops()->Cleanup(path.c_str(), &info);
    if (status == 0 && info.DeleteOnClose && cleaned < 0) status = cleaned;
  }
  if (ops()->CloseFile) ops()->CloseFile(path.c_str(), &info);
  return status;
}

bool isDirectory(const std::u16string& path) {
  BY_HANDLE_FILE_INFORMATION bhfi{};
  DOKAN_FILE_INFO info = freshInfo();
  return ops()->GetFileInformation(path.c_str(), &bhfi, &info) == 0 &&
         (bhfi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---- FUSE callbacks -------------------------------------------------------

void* fsInit(fuse_conn_info* conn, fuse_config* cfg) {
  // A file unlinked while open is "moved" to a hidden name, which this
  // adapter turns into a real unlink in the folder while its opens keep
  // answering (fstat included); no .fuse_hidden file reaches the sync folder.
  cfg->hard_remove = 0;
  // Short caches: a sync client rewrites files behind the drive.
  cfg->entry_timeout = 1.0;
  cfg->attr_timeout = 1.0;
  cfg->negative_timeout = 0;
  cfg->auto_cache = 1;
  cfg->use_ino = 0;
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  return fuse_get_context()->private_data;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (unusablePath(path)) return -ENOENT;
  const std::u16string p = dokanPath(path);
  BY_HANDLE_FILE_INFORMATION bhfi{};
  OpenHandle* h = handleOf(fi);
  int status;
  const bool hidden = h == nullptr && isHiddenName(p);
  if (hidden) {
    // An unlinked open file: only its opens know it.
    std::lock_guard<std::mutex> lock(self()->openLock);
    auto it = self()->hidden.find(p);
    if (it == self()->hidden.end() || it->second.empty()) return -ENOENT;
    DOKAN_FILE_INFO info = it->second.front()->info;
    status = ops()->GetFileInformation(p.c_str(), &bhfi, &info);
  } else {
    DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo();
    status = ops()->GetFileInformation(p.c_str(), &bhfi, &info);
  }
  if (status < 0) return toErrno(status);
  const ULONGLONG size = (static_cast<ULONGLONG>(bhfi.nFileSizeHigh) << 32) | bhfi.nFileSizeLow;
  // An unlinked file has no links left; elsewhere 0 means not counted.
  const long links = hidden || bhfi.nNumberOfLinks != 0 ? static_cast<long>(bhfi.nNumberOfLinks) : -1;
  fillStat(bhfi.dwFileAttributes, size, links, bhfi.ftLastAccessTime, bhfi.ftLastWriteTime,
           bhfi.ftCreationTime, st);
  return 0;
}

// A listing's entries as FUSE shows them.
struct ListCollector {
  std::vector<ListedEntry>* entries;
};

int fillFindData(WIN32_FIND_DATAW* data, DOKAN_FILE_INFO* info) {
  auto* collector = reinterpret_cast<ListCollector*>(static_cast<std::uintptr_t>(info->DokanContext));
  ListedEntry e;
  e.name = text::Utf16ToUtf8(std::u16string_view(data->cFileName, text::U16Length(data->cFileName, MAX_PATH)));
  const ULONGLONG size = (static_cast<ULONGLONG>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
  fillStat(data->dwFileAttributes, size, -1, data->ftLastAccessTime, data->ftLastWriteTime, data->ftCreationTime,
           &e.st);
  collector->entries->push_back(std::move(e));
  return 0;
}

// The listing is taken once, at offset 0, and handed out from the open
// folder with each entry's offset: only then does FUSE pass the entries'
// attributes on (readdirplus), so ls -l needs no lookup per entry.
int fsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset, fuse_file_info* fi,
              fuse_readdir_flags) {
  OpenHandle* h = handleOf(fi);
  std::vector<ListedEntry> own;
  std::vector<ListedEntry>& entries = h != nullptr ? h->listing : own;
  if (offset == 0 || h == nullptr) {
    entries.clear();
    const std::u16string p = dokanPath(path);
    ListCollector collector{&entries};
    DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo(true);
    info.DokanContext = reinterpret_cast<std::uintptr_t>(&collector);
    const int status = ops()->FindFiles(p.c_str(), &fillFindData, &info);
    if (status < 0) {
      entries.clear();
      return toErrno(status);
    }
  }
  for (std::size_t i = static_cast<std::size_t>(std::max<off_t>(offset, 0)); i < entries.size(); ++i)
    if (filler(buf, entries[i].name.c_str(), &entries[i].st, static_cast<off_t>(i + 1), FUSE_FILL_DIR_PLUS) != 0)
      break;
  return 0;
}

int fsOpendir(const char* path, fuse_file_info* fi) {
  if (unusablePath(path)) return -ENOENT;
  auto h = std::make_unique<OpenHandle>();
  h->info = freshInfo(true);
  const std::u16string p = dokanPath(path);
  const int status = ops()->OpenDirectory(p.c_str(), &h->info);
  if (status < 0) return toErrno(status);
  track(h.get(), p);
  fi->fh = reinterpret_cast<std::uintptr_t>(h.release());
  return 0;
}

int fsReleasedir(const char* path, fuse_file_info* fi) {
  std::unique_ptr<OpenHandle> h(handleOf(fi));
  if (!h) return 0;
  untrack(h.get());
  const std::u16string p = dokanPath(path);
  if (ops()->Cleanup) ops()->Cleanup(p.c_str(), &h->info);
  if (ops()->CloseFile) ops()->CloseFile(p.c_str(), &h->info);
  fi->fh = 0;
  return 0;
}

DWORD accessFromFlags(int flags) {
  switch (flags & O_ACCMODE) {
    case O_WRONLY: return GENERIC_WRITE;
    case O_RDWR: return GENERIC_READ | GENERIC_WRITE;
    default: return GENERIC_READ;
  }
}

int openWith(const char* path, DWORD disposition, fuse_file_info* fi) {
  auto h = std::make_unique<OpenHandle>();
  h->info = freshInfo();
  h->append = (fi->flags & O_APPEND) != 0;
  DWORD access = accessFromFlags(fi->flags);
  if (disposition == TRUNCATE_EXISTING || disposition == CREATE_ALWAYS) access |= GENERIC_WRITE;
  const std::u16string p = dokanPath(path);
  const int status = ops()->CreateFile(p.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       disposition, 0, &h->info);
  if (status < 0) return toErrno(status);
  track(h.get(), p);
  fi->fh = reinterpret_cast<std::uintptr_t>(h.release());
  // Content changes behind the drive are picked up at each open.
  fi->keep_cache = 0;
  return 0;
}

int fsOpen(const char* path, fuse_file_info* fi) {
  if (unusablePath(path)) return -ENOENT;
  return openWith(path, (fi->flags & O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING, fi);
}

int fsCreate(const char* path, mode_t, fuse_file_info* fi) {
  if (unusablePath(path)) return -EINVAL;
  DWORD disposition = OPEN_ALWAYS;
  if (fi->flags & O_EXCL) disposition = CREATE_NEW;
  else if (fi->flags & O_TRUNC) disposition = CREATE_ALWAYS;
  return openWith(path, disposition, fi);
}

int fsRelease(const char* path, fuse_file_info* fi) {
  std::unique_ptr<OpenHandle> h(handleOf(fi));
  if (!h) return 0;
  untrack(h.get());
  const std::u16string p = dokanPath(path);
  if (ops()->Cleanup) ops()->Cleanup(p.c_str(), &h->info);
  if (ops()->CloseFile) ops()->CloseFile(p.c_str(), &h->info);
  fi->fh = 0;
  return 0;
}

int fsRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  OpenHandle* h = handleOf(fi);
  DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo();
  DWORD got = 0;
  const std::u16string p = dokanPath(path);
  const int status = ops()->ReadFile(p.c_str(), buf, static_cast<DWORD>(size), &got, offset, &info);
  return status < 0 ? toErrno(status) : static_cast<int>(got);
}

int fsWrite(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  OpenHandle* h = handleOf(fi);
  DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo();
  // Appends land at the stored file's end as the file system sees it, not at
  // the kernel's cached size.
  info.WriteToEndOfFile = (h != nullptr && h->append) ? 1 : 0;
  DWORD put = 0;
  const std::u16string p = dokanPath(path);
  const int status = ops()->WriteFile(p.c_str(), buf, static_cast<DWORD>(size), &put, offset, &info);
  return status < 0 ? toErrno(status) : static_cast<int>(put);
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
  if (unusablePath(path)) return -ENOENT;
  const std::u16string p = dokanPath(path);
  if (OpenHandle* h = handleOf(fi)) {
    DOKAN_FILE_INFO info = h->info;
    return toErrno(ops()->SetEndOfFile(p.c_str(), size, &info));
  }
  return toErrno(withTemporaryOpen(p, GENERIC_READ | GENERIC_WRITE, false, [&](DOKAN_FILE_INFO& info) {
    return ops()->SetEndOfFile(p.c_str(), size, &info);
  }));
}

int fsFsync(const char* path, int, fuse_file_info* fi) {
  OpenHandle* h = handleOf(fi);
  if (h == nullptr || ops()->FlushFileBuffers == nullptr) return 0;
  DOKAN_FILE_INFO info = h->info;
  const std::u16string p = dokanPath(path);
  return toErrno(ops()->FlushFileBuffers(p.c_str(), &info));
}

int unlinkFile(const std::u16string& p) {
  return withTemporaryOpen(p, DELETE, false, [&](DOKAN_FILE_INFO& info) {
    const int status = ops()->DeleteFile(p.c_str(), &info);
    if (status == 0) info.DeleteOnClose = 1;
    return status;
  });
}

int fsUnlink(const char* path) {
  if (unusablePath(path)) return -ENOENT;
  const std::u16string p = dokanPath(path);
  if (isHiddenName(p)) {
    std::lock_guard<std::mutex> lock(self()->openLock);
    if (self()->hidden.erase(p) != 0) return 0;  // removed from the folder already
  }
  return toErrno(unlinkFile(p));
}

// Unlinks an open file from the folder and lets its opens answer under the
// hidden name FUSE gives it.
int hideOpenFile(const std::u16string& src, const std::u16string& hiddenName) {
  const int status = unlinkFile(src);
  if (status < 0) return toErrno(status);
  std::lock_guard<std::mutex> lock(self()->openLock);
  std::vector<OpenHandle*>& handles = self()->hidden[hiddenName];
  for (auto& [h, path] : self()->open)
    if (path == src) {
      path = hiddenName;
      handles.push_back(h);
    }
  return 0;
}

int fsMkdir(const char* path, mode_t) {
  if (unusablePath(path)) return -EINVAL;
  const std::u16string p = dokanPath(path);
  DOKAN_FILE_INFO info = freshInfo(true);
  return toErrno(ops()->CreateDirectory(p.c_str(), &info));
}

int fsRmdir(const char* path) {
  if (unusablePath(path)) return -ENOENT;
  const std::u16string p = dokanPath(path);
  return toErrno(withTemporaryOpen(p, DELETE, true, [&](DOKAN_FILE_INFO& info) {
    const int status = ops()->DeleteDirectory(p.c_str(), &info);
    if (status == 0) info.DeleteOnClose = 1;
    return status;
  }));
}

int fsRename(const char* from, const char* to, unsigned int flags) {
  if (unusablePath(from)) return -ENOENT;
  if (unusablePath(to)) return -EINVAL;
  if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return -EINVAL;
  const std::u16string src = dokanPath(from);
  const std::u16string dst = dokanPath(to);
  const BOOL replace = (flags & RENAME_NOREPLACE) ? FALSE : TRUE;
  if (isHiddenName(dst) && !isHiddenName(src)) return hideOpenFile(src, dst);
  const int status = withTemporaryOpen(src, DELETE, isDirectory(src), [&](DOKAN_FILE_INFO& info) {
    return ops()->MoveFile(src.c_str(), dst.c_str(), replace, &info);
  });
  if (status == 0) retrack(src, dst);
  return toErrno(status);
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*) {
  if (unusablePath(path)) return -ENOENT;
  if (ops()->SetFileAttributes == nullptr) return 0;
  const std::u16string p = dokanPath(path);
  DOKAN_FILE_INFO info = freshInfo();
  const DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  return toErrno(ops()->SetFileAttributes(p.c_str(), attrs, &info));
}

// Ownership is not part of the drive's model; accept it so copies keep working.
int fsChown(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

int fsUtimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
  if (unusablePath(path)) return -ENOENT;
  if (ops()->SetFileTime == nullptr) return 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto pick = [&](const timespec& t, FILETIME* out) -> const FILETIME* {
    if (t.tv_nsec == UTIME_OMIT) return nullptr;
    *out = toFileTime(t.tv_nsec == UTIME_NOW ? now : t);
    return out;
  };
  FILETIME access{}, write{};
  const FILETIME* a = pick(tv[0], &access);
  const FILETIME* w = pick(tv[1], &write);
  const std::u16string p = dokanPath(path);
  if (OpenHandle* h = handleOf(fi)) {
    DOKAN_FILE_INFO info = h->info;
    return toErrno(ops()->SetFileTime(p.c_str(), nullptr, a, w, &info));
  }
  return toErrno(withTemporaryOpen(p, 0, isDirectory(p), [&](DOKAN_FILE_INFO& info) {
    return ops()->SetFileTime(p.c_str(), nullptr, a, w, &info);
  }));
}

// Volume figures as the file system gives them for the path's open: a
// query through an open file carries its context (as on the system this
// stands in for), so the answer can be the folder's own.
int fsStatfs(const char* path, struct statvfs* st) {
  if (unusablePath(path)) return -ENOENT;
  std::memset(st, 0, sizeof *st);
  ULONGLONG available = 0, total = 0, totalFree = 0;
  DWORD maxComponent = 255;
  auto query = [&](DOKAN_FILE_INFO& info) {
    if (ops()->GetDiskFreeSpace) {
      const int status = ops()->GetDiskFreeSpace(&available, &total, &totalFree, &info);
      if (status < 0) return status;
    }
    if (ops()->GetVolumeInformation) {
      WCHAR label[64] = {}, fsName[64] = {};
      DWORD serial = 0, flags = 0;
      if (ops()->GetVolumeInformation(label, 64, &serial, &maxComponent, &flags, fsName, 64, &info) == 0)
        st->f_fsid = serial;
    }
    return 0;
  };
  const std::u16string p = dokanPath(path);
  int status = withTemporaryOpen(p, 0, isDirectory(p), query);
  if (status < 0) {
    DOKAN_FILE_INFO info = freshInfo();
    status = query(info);
  }
  if (status < 0) return toErrno(status);
  st->f_bsize = 4096;
  st->f_frsize = 4096;
  st->f_blocks = total / 4096;
  st->f_bfree = totalFree / 4096;
  st->f_bavail = available / 4096;
  st->f_namemax = maxComponent < 255 ? maxComponent : 255;
  return 0;
}

}  // namespace

using lockvane::fusecall::GuardedCallback;

fuse_operations makeOperations() {
  fuse_operations o{};
  o.init = fsInit;
  o.getattr = GuardedCallback<fsGetattr>;
  o.readdir = GuardedCallback<fsReaddir>;
  o.opendir = GuardedCallback<fsOpendir>;
  o.releasedir = GuardedCallback<fsReleasedir>;
  o.open = GuardedCallback<fsOpen>;
  o.create = GuardedCallback<fsCreate>;
  o.release = GuardedCallback<fsRelease>;
  o.read = GuardedCallback<fsRead>;
  o.write = GuardedCallback<fsWrite>;
  o.truncate = GuardedCallback<fsTruncate>;
  o.fsync = GuardedCallback<fsFsync>;
  o.unlink = GuardedCallback<fsUnlink>;
  o.mkdir = GuardedCallback<fsMkdir>;
  o.rmdir = GuardedCallback<fsRmdir>;
  o.rename = GuardedCallback<fsRename>;
  o.chmod = GuardedCallback<fsChmod>;
  o.chown = GuardedCallback<fsChown>;
  o.utimens = GuardedCallback<fsUtimens>;
  o.statfs = GuardedCallback<fsStatfs>;
  return o;
}

}  // namespace lockvane::dokan::detail
