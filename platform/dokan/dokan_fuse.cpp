// The file-system library on FUSE: each FUSE request becomes the Dokan-shaped
// operation sequence the system's file system expects (open, work, cleanup,
// close), with the per-open context kept in the FUSE file handle.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dokan/dokan.h"
#include "platform/dokan/mount_folder.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/machine/machine_folder.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::dokan {

namespace {

constexpr const char* kSubtype = "dokan";

std::string machineFolder() { return lockvane::machine::FolderPath().string(); }

struct OpenHandle;

struct Instance {
  DOKAN_OPTIONS* options = nullptr;
  DOKAN_OPERATIONS* operations = nullptr;
  struct fuse* fuse = nullptr;
  std::string folder;
  // Opens the kernel has not released yet; a detached drive never releases
  // them, so they are cleaned up when the loop ends.
  std::mutex openLock;
  std::map<OpenHandle*, std::u16string> open;
};

std::mutex g_instancesLock;
std::map<char, Instance*> g_instances;

struct OpenHandle {
  DOKAN_FILE_INFO info{};
  bool append = false;
};

Instance* self() { return static_cast<Instance*>(fuse_get_context()->private_data); }

void track(OpenHandle* h, const std::u16string& path) {
  std::lock_guard<std::mutex> lock(self()->openLock);
  self()->open[h] = path;
}

void untrack(OpenHandle* h) {
  std::lock_guard<std::mutex> lock(self()->openLock);
  self()->open.erase(h);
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

void fillStat(DWORD attributes, ULONGLONG size, DWORD links, const FILETIME& access, const FILETIME& write,
              const FILETIME& change, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  mode_t mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  if (attributes & FILE_ATTRIBUTE_READONLY) mode &= ~0222;
  st->st_mode = mode;
  st->st_nlink = links != 0 ? links : (dir ? 2 : 1);
  st->st_size = static_cast<off_t>(size);
  st->st_blksize = 4096;
  st->st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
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
  if (ops()->Cleanup) ops()->Cleanup(path.c_str(), &info);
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
  // Deleted open files must not linger as .fuse_hidden files in the sync folder.
  cfg->hard_remove = 1;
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
  const std::u16string p = dokanPath(path);
  BY_HANDLE_FILE_INFORMATION bhfi{};
  OpenHandle* h = handleOf(fi);
  DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo();
  const int status = ops()->GetFileInformation(p.c_str(), &bhfi, &info);
  if (status < 0) return toErrno(status);
  const ULONGLONG size = (static_cast<ULONGLONG>(bhfi.nFileSizeHigh) << 32) | bhfi.nFileSizeLow;
  fillStat(bhfi.dwFileAttributes, size, bhfi.nNumberOfLinks, bhfi.ftLastAccessTime, bhfi.ftLastWriteTime,
           bhfi.ftCreationTime, st);
  return 0;
}

struct ListCollector {
  void* buf;
  fuse_fill_dir_t filler;
};

int fillFindData(WIN32_FIND_DATAW* data, DOKAN_FILE_INFO* info) {
  auto* collector = reinterpret_cast<ListCollector*>(static_cast<std::uintptr_t>(info->DokanContext));
  const std::string name = text::Utf16ToUtf8(std::u16string_view(data->cFileName, text::U16Length(data->cFileName, MAX_PATH)));
  struct stat st {};
  const ULONGLONG size = (static_cast<ULONGLONG>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
  fillStat(data->dwFileAttributes, size, 0, data->ftLastAccessTime, data->ftLastWriteTime, data->ftCreationTime, &st);
  return collector->filler(collector->buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0 ? 1 : 0;
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
  const std::u16string p = dokanPath(path);
  ListCollector collector{buf, filler};
  OpenHandle* h = handleOf(fi);
  DOKAN_FILE_INFO info = h != nullptr ? h->info : freshInfo(true);
  info.DokanContext = reinterpret_cast<std::uintptr_t>(&collector);
  return toErrno(ops()->FindFiles(p.c_str(), &fillFindData, &info));
}

int fsOpendir(const char* path, fuse_file_info* fi) {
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
  return openWith(path, (fi->flags & O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING, fi);
}

int fsCreate(const char* path, mode_t, fuse_file_info* fi) {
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

int fsUnlink(const char* path) {
  const std::u16string p = dokanPath(path);
  return toErrno(withTemporaryOpen(p, DELETE, false, [&](DOKAN_FILE_INFO& info) {
    const int status = ops()->DeleteFile(p.c_str(), &info);
    if (status == 0) info.DeleteOnClose = 1;
    return status;
  }));
}

int fsMkdir(const char* path, mode_t) {
  const std::u16string p = dokanPath(path);
  DOKAN_FILE_INFO info = freshInfo(true);
  return toErrno(ops()->CreateDirectory(p.c_str(), &info));
}

int fsRmdir(const char* path) {
  const std::u16string p = dokanPath(path);
  return toErrno(withTemporaryOpen(p, DELETE, true, [&](DOKAN_FILE_INFO& info) {
    const int status = ops()->DeleteDirectory(p.c_str(), &info);
    if (status == 0) info.DeleteOnClose = 1;
    return status;
  }));
}

int fsRename(const char* from, const char* to, unsigned int flags) {
  if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return -EINVAL;
  const std::u16string src = dokanPath(from);
  const std::u16string dst = dokanPath(to);
  const BOOL replace = (flags & RENAME_NOREPLACE) ? FALSE : TRUE;
  return toErrno(withTemporaryOpen(src, DELETE, isDirectory(src), [&](DOKAN_FILE_INFO& info) {
    return ops()->MoveFile(src.c_str(), dst.c_str(), replace, &info);
  }));
}

int fsChmod(const char* path, mode_t mode, fuse_file_info*) {
  if (ops()->SetFileAttributes == nullptr) return 0;
  const std::u16string p = dokanPath(path);
  DOKAN_FILE_INFO info = freshInfo();
  const DWORD attrs = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  return toErrno(ops()->SetFileAttributes(p.c_str(), attrs, &info));
}

// Ownership is not part of the drive's model; accept it so copies keep working.
int fsChown(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

int fsUtimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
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

int fsStatfs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof *st);
  ULONGLONG available = 0, total = 0, totalFree = 0;
  DOKAN_FILE_INFO info = freshInfo();
  if (ops()->GetDiskFreeSpace) {
    const int status = ops()->GetDiskFreeSpace(&available, &total, &totalFree, &info);
    if (status < 0) return toErrno(status);
  }
  DWORD maxComponent = 255;
  if (ops()->GetVolumeInformation) {
    WCHAR label[64] = {}, fsName[64] = {};
    DWORD serial = 0, flags = 0;
    if (ops()->GetVolumeInformation(label, 64, &serial, &maxComponent, &flags, fsName, 64, &info) == 0)
      st->f_fsid = serial;
  }
  st->f_bsize = 4096;
  st->f_frsize = 4096;
  st->f_blocks = total / 4096;
  st->f_bfree = totalFree / 4096;
  st->f_bavail = available / 4096;
  st->f_namemax = maxComponent != 0 && maxComponent < 255 ? maxComponent : 255;
  return 0;
}

fuse_operations makeOperations() {
  fuse_operations o{};
  o.init = fsInit;
  o.getattr = fsGetattr;
  o.readdir = fsReaddir;
  o.opendir = fsOpendir;
  o.releasedir = fsReleasedir;
  o.open = fsOpen;
  o.create = fsCreate;
  o.release = fsRelease;
  o.read = fsRead;
  o.write = fsWrite;
  o.truncate = fsTruncate;
  o.fsync = fsFsync;
  o.unlink = fsUnlink;
  o.mkdir = fsMkdir;
  o.rmdir = fsRmdir;
  o.rename = fsRename;
  o.chmod = fsChmod;
  o.chown = fsChown;
  o.utimens = fsUtimens;
  o.statfs = fsStatfs;
  return o;
}

std::string optionSafe(std::u16string_view s) {
  std::string out;
  for (char c : text::Utf16ToUtf8(s))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') out += c;
  return out.empty() ? std::string("QMFS") : out;
}

std::string unescapeMountinfo(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct MountedDrive {
  char letter;
  std::string connection;  // the FUSE connection's number under fusectl
};

// Drives this machine's stand-in has mounted, in mount order.
std::vector<MountedDrive> mountedDrives() {
  std::vector<MountedDrive> drives;
  std::ifstream in("/proc/self/mountinfo");
  const std::string parent = mountFolderParent();
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::istringstream tail(line.substr(dash + 3));
    std::string id, parentId, dev, root, mountPoint, fsType, source;
    head >> id >> parentId >> dev >> root >> mountPoint;
    tail >> fsType >> source;
    if (fsType != std::string("fuse.") + kSubtype) continue;
    const std::string path = unescapeMountinfo(mountPoint);
    if (path.size() != parent.size() + 2 || path.compare(0, parent.size(), parent) != 0 || path[parent.size()] != '/')
      continue;
    const char letter = path.back();
    const std::size_t colon = dev.find(':');
    if (letter >= 'A' && letter <= 'Z')
      drives.push_back({letter, colon == std::string::npos ? std::string() : dev.substr(colon + 1)});
  }
  return drives;
}

// A drive of this process is listed once its loop can be ended, so whoever
// sees it listed can also remove it.
std::vector<char> listedLetters() {
  std::vector<char> letters;
  const std::vector<MountedDrive> drives = mountedDrives();
  std::lock_guard<std::mutex> lock(g_instancesLock);
  for (const auto& drive : drives) {
    auto it = g_instances.find(drive.letter);
    if (it != g_instances.end() && it->second->fuse == nullptr) continue;
    letters.push_back(drive.letter);
  }
  return letters;
}

// The control file that ends a FUSE connection at once: waiting requests
// fail and the loop's reads end. It is opened before the unmount, so that
// writing to it later can only reach this connection, never a newer one that
// took its number.
int openConnectionAbort(const std::string& connection) {
  if (connection.empty()) return -1;
  const std::string control = "/sys/fs/fuse/connections";
  const std::string abortFile = control + "/" + connection + "/abort";
  if (::access(abortFile.c_str(), W_OK) != 0) ::mount("fusectl", control.c_str(), "fusectl", 0, nullptr);
  return ::open(abortFile.c_str(), O_WRONLY | O_CLOEXEC);
}

void abortConnection(int abortFd) {
  if (abortFd < 0) return;
  if (::write(abortFd, "1", 1) != 1) {
    // The connection has already ended.
  }
  ::close(abortFd);
}

char letterOf(const WCHAR* mountPoint) {
  if (mountPoint == nullptr) return 0;
  const char16_t c = mountPoint[0];
  if (c >= u'a' && c <= u'z') return static_cast<char>(c - u'a' + 'A');
  if (c >= u'A' && c <= u'Z') return static_cast<char>(c);
  return 0;
}

}  // namespace

std::string mountFolderParent() {
  std::error_code ec;
  std::string base = machineFolder();
  std::filesystem::path canonical = std::filesystem::weakly_canonical(base, ec);
  if (!ec) base = canonical.string();
  return base + "/dokan";
}

std::string mountFolderFor(char letter) {
  return mountFolderParent() + "/" + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

}  // namespace lockvane::dokan

using namespace lockvane::dokan;

int DokanMain(DOKAN_OPTIONS* options, DOKAN_OPERATIONS* operations) {
  if (options == nullptr || operations == nullptr || operations->CreateFile == nullptr ||
      operations->GetFileInformation == nullptr || operations->FindFiles == nullptr)
    return DOKAN_ERROR;
  const char letter = letterOf(options->MountPoint);
  if (letter == 0 || options->MountPoint[1] != u':') return DOKAN_DRIVE_LETTER_ERROR;
  if (DokanDriverVersion() == 0) return DOKAN_START_ERROR;

  auto instance = std::make_unique<Instance>();
  instance->options = options;
  instance->operations = operations;
  instance->folder = mountFolderFor(letter);
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    if (g_instances.count(letter) == 0) reclaimAbandonedLetter(letter, instance->folder);
  }
  std::error_code ec;
  std::filesystem::create_directories(instance->folder, ec);
  if (ec) return DOKAN_MOUNT_POINT_ERROR;
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    if (g_instances.count(letter) != 0) return DOKAN_MOUNT_ERROR;
    g_instances[letter] = instance.get();
  }
  auto unregister = [&] {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    g_instances.erase(letter);
  };

  std::u16string fsName = u"QMFS";
  std::u16string label;
  DWORD serial = 0;
  if (operations->GetVolumeInformation) {
    WCHAR labelBuffer[64] = {}, name[64] = {};
    DWORD maxComponent = 0, flags = 0;
    DOKAN_FILE_INFO info{};
    info.DokanOptions = options;
    if (operations->GetVolumeInformation(labelBuffer, 64, &serial, &maxComponent, &flags, name, 64, &info) == 0) {
      fsName.assign(name, lockvane::text::U16Length(name, 64));
      label.assign(labelBuffer, lockvane::text::U16Length(labelBuffer, 64));
    }
  }
  // The letter appears in the drive table with the mount point as its folder.
  lockvane::drives::DriveRecord drive;
  drive.letter = letter;
  drive.target = std::string(kDriveTargetPrefix) + letter;
  drive.type = (options->Options & DOKAN_OPTION_REMOVABLE) ? DRIVE_REMOVABLE : DRIVE_FIXED;
  drive.fileSystem = lockvane::text::Utf16ToUtf8(fsName);
  drive.label = lockvane::text::Utf16ToUtf8(label);
  drive.serial = serial;
  if (operations->GetDiskFreeSpace) {
    ULONGLONG available = 0, total = 0, totalFree = 0;
    DOKAN_FILE_INFO info{};
    info.DokanOptions = options;
    if (operations->GetDiskFreeSpace(&available, &total, &totalFree, &info) == 0) {
      drive.freeBytes = available;
      drive.totalBytes = total;
    }
  }
  drive.hostFolder = instance->folder;
  if (!lockvane::drives::AddDrive(drive)) {
    unregister();
    return DOKAN_MOUNT_ERROR;
  }
  auto removeDrive = [&] { lockvane::drives::RemoveDrive(letter); };

  const std::string fsOptions = "fsname=" + optionSafe(fsName) + ",subtype=" + kSubtype;
  const char* argv[] = {"lockvane-dokan", "-o", fsOptions.c_str()};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  const fuse_operations fuseOps = makeOperations();
  fuse* f = fuse_new(&args, &fuseOps, sizeof fuseOps, instance.get());
  fuse_opt_free_args(&args);
  if (f == nullptr) {
    removeDrive();
    unregister();
    return DOKAN_START_ERROR;
  }
  if (fuse_mount(f, instance->folder.c_str()) != 0) {
    fuse_destroy(f);
    removeDrive();
    unregister();
    return DOKAN_MOUNT_POINT_ERROR;
  }
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    instance->fuse = f;
  }

  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, 0);
  fuse_loop_cfg_set_idle_threads(config, 4);
  if (options->ThreadCount != 0) fuse_loop_cfg_set_max_threads(config, options->ThreadCount);
  const int loop = fuse_loop_mt(f, config);
  fuse_loop_cfg_destroy(config);

  unregister();
  for (auto& [handle, path] : instance->open) {
    if (operations->Cleanup) operations->Cleanup(path.c_str(), &handle->info);
    if (operations->CloseFile) operations->CloseFile(path.c_str(), &handle->info);
    delete handle;
  }
  instance->open.clear();
  fuse_unmount(f);
  fuse_destroy(f);
  removeDrive();
  return loop == 0 ? DOKAN_SUCCESS : DOKAN_ERROR;
}

BOOL DokanMountControl(DOKAN_CONTROL* control) {
  if (control == nullptr || control->Type != DOKAN_CONTROL_LIST) return FALSE;
  const std::vector<char> letters = listedLetters();
  if (control->Option >= letters.size()) {
    control->Status = 0;
    return FALSE;
  }
  std::memset(control->MountPoint, 0, sizeof control->MountPoint);
  control->MountPoint[0] = static_cast<WCHAR>(letters[control->Option]);
  control->MountPoint[1] = u':';
  control->Status = 1;
  return TRUE;
}

BOOL DokanRemoveMountPoint(const WCHAR* mountPoint) {
  const char letter = letterOf(mountPoint);
  if (letter == 0) return FALSE;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    auto it = g_instances.find(letter);
    if (it == g_instances.end() || it->second->fuse == nullptr) return FALSE;
    folder = it->second->folder;
  }
  std::string connection;
  for (const auto& drive : mountedDrives())
    if (drive.letter == letter) connection = drive.connection;
  // An idle drive unmounts at once. Its connection is ended as well, so the
  // loop stops even if something else still holds the file system. No lock
  // is held here: the unmount may wait on the loop.
  const int abortFd = openConnectionAbort(connection);
  if (::umount2(folder.c_str(), 0) == 0) {
    abortConnection(abortFd);
    return TRUE;
  }
  if (errno != EBUSY) {
    if (abortFd >= 0) ::close(abortFd);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    auto it = g_instances.find(letter);
    if (it == g_instances.end() || it->second->fuse == nullptr) {
      if (abortFd >= 0) ::close(abortFd);
      return TRUE;
    }
    fuse_exit(it->second->fuse);
  }
  // A busy drive: detach it from its folder and end its connection, so the
  // loop stops at once and files still open on it fail. Without the control
  // file system the loop ends when the last of those files is closed.
  ::umount2(folder.c_str(), MNT_DETACH);
  abortConnection(abortFd);
  return TRUE;
}

ULONG DokanDriverVersion() { return ::access("/dev/fuse", R_OK | W_OK) == 0 ? DOKAN_VERSION : 0; }
