#include "platform/hostfs/name_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  std::unordered_map<std::string, std::vector<std::string>> byFolded;

  void add(const std::string& name) {
    std::vector<std::string>& spellings = byFolded[foldAscii(name)];
    if (std::find(spellings.begin(), spellings.end(), name) == spellings.end()) spellings.push_back(name);
  }
  void remove(const std::string& name) {
    auto it = byFolded.find(foldAscii(name));
    if (it == byFolded.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) byFolded.erase(it);
  }
};

std::mutex g_lock;
int g_events = -1;
bool g_unusable = false;
std::uint64_t g_clock = 0;
std::map<FolderKey, FolderIndex> g_folders;
std::unordered_map<int, FolderKey> g_byWatch;

void forget(std::map<FolderKey, FolderIndex>::iterator it) {
  if (it->second.wd >= 0) {
    ::inotify_rm_watch(g_events, it->second.wd);
    g_byWatch.erase(it->second.wd);
  }
  g_folders.erase(it);
}

// Starts over with no watches: used when the kernel dropped events.
void restart() {
  g_folders.clear();
  g_byWatch.clear();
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
        g_folders.erase(folder);
        continue;
      }
      if (e->len == 0) continue;
      const std::string name(e->name);
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) folder->second.add(name);
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) folder->second.remove(name);
    }
  }
}

// Watches the folder first and lists it second, so no change can fall
// between the two: changes already in the listing apply again harmlessly.
FolderIndex* index(int dirFd, const FolderKey& key) {
  if (g_folders.size() >= kMaxFolders) {
    auto oldest = std::min_element(g_folders.begin(), g_folders.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    forget(oldest);
  }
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
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") fresh.add(name);
    errno = 0;
  }
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) {
    ::inotify_rm_watch(g_events, wd);
    return nullptr;
  }
  g_byWatch[wd] = key;
  return &(g_folders[key] = std::move(fresh));
}

}  // namespace

std::string foldAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return s;
}

bool namesFoldedTo(int dirFd, const std::string& folded, std::vector<std::string>* names) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_unusable) return false;
  if (g_events < 0) {
    restart();
    if (g_unusable) return false;
  }
  catchUp();
  const FolderKey key{st.st_dev, st.st_ino};
  auto it = g_folders.find(key);
  FolderIndex* folder = it != g_folders.end() ? &it->second : index(dirFd, key);
  if (folder == nullptr) return false;
  folder->lastUse = ++g_clock;
  names->clear();
  auto found = folder->byFolded.find(folded);
  if (found != folder->byFolded.end()) *names = found->second;
  return true;
}

}  // namespace lockvane::hostfs::detail
