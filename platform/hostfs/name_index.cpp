#include "platform/hostfs/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace lockvane::hostfs::detail {

namespace {

constexpr std::size_t kMaxFolders = 64;
constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

using FolderKey = std::pair<dev_t, ino_t>;

struct FolderIndex {
  int wd = -1;
  std::uint64_t lastUse = 0;
  std::size_t bytes = 0;
  std::unordered_map<std::string, std::vector<std::string>> byFolded;

  void add(const std::string& name) {
    std::vector<std::string>& spellings = byFolded[foldAscii(name)];
    if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) return;
    spellings.push_back(name);
    bytes += indexCost(name);
  }
  void remove(const std::string& name) {
    auto it = byFolded.find(foldAscii(name));
    if (it == byFolded.end()) return;
    const std::size_t before = it->second.size();
    std::erase(it->second, name);
    if (it->second.size() != before) bytes -= indexCost(name);
    if (it->second.empty()) byFolded.erase(it);
  }
};

std::mutex g_lock;
int g_events = -1;
bool g_unusable = false;
std::uint64_t g_clock = 0;
std::size_t g_bytes = 0;
std::map<FolderKey, FolderIndex> g_folders;
std::unordered_map<int, FolderKey> g_byWatch;
// Folders found too large to index, looked up the slow way; a few, the
// oldest dropped first.
constexpr std::size_t kMaxTooLarge = 64;
std::vector<FolderKey> g_tooLarge;

void markTooLarge(const FolderKey& key) {
  if (std::find(g_tooLarge.begin(), g_tooLarge.end(), key) != g_tooLarge.end()) return;
  if (g_tooLarge.size() >= kMaxTooLarge) g_tooLarge.erase(g_tooLarge.begin());
  g_tooLarge.push_back(key);
}

void forget(std::map<FolderKey, FolderIndex>::iterator it) {
  if (it->second.wd >= 0) {
    ::inotify_rm_watch(g_events, it->second.wd);
    g_byWatch.erase(it->second.wd);
  }
  g_bytes -= it->second.bytes;
  g_folders.erase(it);
}

// A child made by fork shares the parent's event queue: each change would
// reach only whichever of the two read it first, and a watch one of them
// drops would go for both. The child starts with no index and a queue of
// its own. The lock is held across the fork, so the child never finds it
// taken by a thread it does not have.
void beforeFork() { g_lock.lock(); }
void afterForkInParent() { g_lock.unlock(); }
void afterForkInChild() {
  g_folders.clear();
  g_byWatch.clear();
  g_bytes = 0;
  g_tooLarge.clear();
  if (g_events >= 0) ::close(g_events);  // the parent's queue and watches stay open in the parent
  g_events = -1;
  g_lock.unlock();
}

// Starts over with no watches: used when the kernel dropped events.
void restart() {
  g_folders.clear();
  g_byWatch.clear();
  g_bytes = 0;
  if (g_events >= 0) ::close(g_events);
  g_events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (g_events < 0) g_unusable = true;
}

// Applies every change queued since the last call.
void catchUp() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(g_events, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    // A read that left room for another event took the whole queue.
    const bool drained = static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        restart();
        return;
      }
      auto watch = g_byWatch.find(e->wd);
      if (watch == g_byWatch.end()) continue;
      auto folder = g_folders.find(watch->second);
      if (folder == g_folders.end()) continue;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF)) {
        // The kernel lets the watch go itself.
        g_byWatch.erase(watch);
        g_bytes -= folder->second.bytes;
        g_folders.erase(folder);
        continue;
      }
      if (e->len == 0) continue;
      const std::string name(e->name);
      const std::size_t before = folder->second.bytes;
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) folder->second.add(name);
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) folder->second.remove(name);
      g_bytes = g_bytes - before + folder->second.bytes;
      if (folder->second.bytes > kMaxFolderBytes) {
        markTooLarge(folder->first);
        forget(folder);
      }
    }
    if (drained) return;
  }
}

// Watches the folder first and lists it second, so no change can fall
// between the two: changes already in the listing apply again harmlessly.
void forgetOldest() {
  auto oldest = std::min_element(g_folders.begin(), g_folders.end(), [](const auto& a, const auto& b) {
    return a.second.lastUse < b.second.lastUse;
  });
  if (oldest != g_folders.end()) forget(oldest);
}

FolderIndex* index(int dirFd, const FolderKey& key) {
  if (g_folders.size() >= kMaxFolders) forgetOldest();
  const std::string self = "/proc/self/fd/" + std::to_string(dirFd);
  const int wd = ::inotify_add_watch(g_events, self.c_str(), kWatched);
  if (wd < 0) return nullptr;
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    ::inotify_rm_watch(g_events, wd);
    return nullptr;
  }
  FolderIndex fresh;
  fresh.wd = wd;
  errno = 0;
  bool tooLarge = false;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") fresh.add(name);
    if (fresh.bytes > kMaxFolderBytes) {
      tooLarge = true;
      break;
    }
    errno = 0;
  }
  const bool complete = !tooLarge && errno == 0;
  ::closedir(dir);
  if (!complete) {
    ::inotify_rm_watch(g_events, wd);
    if (tooLarge) markTooLarge(key);
    return nullptr;
  }
  while (!g_folders.empty() && g_bytes + fresh.bytes > kMaxIndexBytes) forgetOldest();
  g_bytes += fresh.bytes;
  g_byWatch[wd] = key;
  return &(g_folders[key] = std::move(fresh));
}

}  // namespace

std::string foldAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

bool isLocalFileSystem(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case 0x3153464A:  // jfs
    case NILFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case 0x2FC12FC1:  // zfs
    case 0x7366746E:  // ntfs3, the kernel's NTFS
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool folderIdOf(int dirFd, FolderId* id) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct statfs fsInfo {};
  if (::fstatfs(dirFd, &fsInfo) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->local = isLocalFileSystem(fsInfo.f_type);
  return true;
}

bool namesFoldedTo(int dirFd, const FolderId& id, const std::vector<std::string>& folded,
                   std::vector<std::vector<std::string>>* names) {
  if (!id.local) return false;
  static const bool forkHandled = ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
  if (!forkHandled) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_unusable) return false;
  if (g_events < 0) {
    restart();
    if (g_unusable) return false;
  }
  catchUp();
  const FolderKey key{id.dev, id.ino};
  if (std::find(g_tooLarge.begin(), g_tooLarge.end(), key) != g_tooLarge.end()) return false;
  auto it = g_folders.find(key);
  FolderIndex* folder = it != g_folders.end() ? &it->second : index(dirFd, key);
  if (folder == nullptr) return false;
  folder->lastUse = ++g_clock;
  names->assign(folded.size(), {});
  for (std::size_t i = 0; i < folded.size(); ++i) {
    auto found = folder->byFolded.find(folded[i]);
    if (found != folder->byFolded.end()) (*names)[i] = found->second;
  }
  return true;
}

bool namesFoldedTo(int dirFd, const std::string& folded, std::vector<std::string>* names) {
  FolderId id;
  std::vector<std::vector<std::string>> found;
  if (!folderIdOf(dirFd, &id) || !namesFoldedTo(dirFd, id, {folded}, &found)) return false;
  *names = std::move(found[0]);
  return true;
}

}  // namespace lockvane::hostfs::detail
