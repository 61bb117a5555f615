#include "platform/userfolders/user_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/sessions/sessions.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/text/utf16.h"

namespace lockvane::userfolders {

namespace {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home;
};

bool consoleAccount(Account* account) {
  std::string name;
  if (!sessions::ConsoleUserName(&name) || name.empty()) return false;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  account->uid = entry.pw_uid;
  account->gid = entry.pw_gid;
  account->home = entry.pw_dir != nullptr ? entry.pw_dir : "";
  int count = 64;
  std::vector<gid_t> groups(count);
  if (getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(count);
    if (getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(count);
  account->groups = std::move(groups);
  return !account->home.empty();
}

bool programAccount(Account* account) {
  account->uid = geteuid();
  account->gid = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    account->groups.resize(static_cast<std::size_t>(count));
    if (getgroups(count, account->groups.data()) != count) account->groups.clear();
  }
  return true;
}

bool accountOf(Viewer viewer, Account* account) {
  return viewer == Viewer::kProgram ? programAccount(account) : consoleAccount(account);
}

// The permission bits of `mask` (4 read, 1 search) that apply to the account.
bool may(const Account& a, const struct stat& st, unsigned mask) {
  if (a.uid == 0) return true;
  unsigned bits = st.st_mode & 7;
  if (st.st_uid == a.uid) {
    bits = (st.st_mode >> 6) & 7;
  } else if (st.st_gid == a.gid ||
             std::find(a.groups.begin(), a.groups.end(), st.st_gid) != a.groups.end()) {
    bits = (st.st_mode >> 3) & 7;
  }
  return (bits & mask) == mask;
}

bool hostPathOf(std::u16string_view folder, std::string* host) {
  if (!folder.empty() && folder.front() == u'/') {
    *host = text::Utf16ToUtf8(folder);
    for (char& c : *host)
      if (c == '\\') c = '/';
    return true;
  }
  return drives::ToHostPath(folder, host);
}

// Every folder from the root down to `host` is one the account may search
// (and, for the last, read when `read`).
bool reachable(const Account& a, const std::string& host, bool read) {
  if (host.empty() || host.front() != '/') return false;
  std::string path;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = host.find('/', at + 1);
    path = next == std::string::npos ? host : host.substr(0, next);
    if (path.empty()) path = "/";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const bool last = next == std::string::npos || next + 1 >= host.size();
    if (!may(a, st, last && read ? 5 : 1)) return false;
    if (last) return true;
    at = next;
  }
}

std::string xdgFolder(const Account& a, const char* key, const char* fallback) {
  std::ifstream file(a.home + "/.config/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(file, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    const std::size_t quote = value.find('"');
    if (quote == std::string::npos) continue;
    value.resize(quote);
    if (value.rfind("$HOME", 0) == 0) value = a.home + value.substr(5);
    // Only an absolute folder that stays a plain path.
    if (!value.empty() && value.front() == '/' && value.find("/../") == std::string::npos) return value;
  }
  return a.home + "/" + fallback;
}

}  // namespace

bool ConsoleUserFolders(std::u16string* desktop, std::u16string* documents) {
  Account account;
  if (!consoleAccount(&account)) return false;
  *desktop = text::Utf8ToUtf16(xdgFolder(account, "XDG_DESKTOP_DIR", "Desktop"));
  *documents = text::Utf8ToUtf16(xdgFolder(account, "XDG_DOCUMENTS_DIR", "Documents"));
  return true;
}

bool ConsoleUserHome(std::u16string* home) {
  Account account;
  if (!consoleAccount(&account)) return false;
  *home = text::Utf8ToUtf16(account.home);
  return true;
}

bool ConsoleUserMaySee(std::u16string_view folder) { return MaySee(folder, Viewer::kConsoleUser); }

bool MaySee(std::u16string_view folder, Viewer viewer) {
  Account account;
  std::string host;
  return accountOf(viewer, &account) && hostPathOf(folder, &host) && reachable(account, host, false);
}

bool ListConsoleUserSubfolders(std::u16string_view folder, std::vector<std::u16string>* names) {
  return ListFolder(folder, Viewer::kConsoleUser, names, nullptr);
}

bool ListFolder(std::u16string_view folder, Viewer viewer, std::vector<std::u16string>* folders,
                std::vector<std::u16string>* files) {
  folders->clear();
  if (files != nullptr) files->clear();
  Account account;
  std::string host;
  if (!accountOf(viewer, &account) || !hostPathOf(folder, &host) || !reachable(account, host, true)) return false;
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && may(account, st, 1)) {
      folders->push_back(text::Utf8ToUtf16(name));
    } else if (files != nullptr && S_ISREG(st.st_mode) && may(account, st, 4)) {
      files->push_back(text::Utf8ToUtf16(name));
    }
  }
  closedir(dir);
  return true;
}

SyncFolderCheck CheckConsoleUserSyncFolder(std::u16string_view folder) {
  Account account;
  if (!consoleAccount(&account)) return SyncFolderCheck::kNobody;
  std::string host;
  if (!hostPathOf(folder, &host) || host.empty() || host.front() != '/') return SyncFolderCheck::kMissing;
  // Every step on the way, the folder itself included, is a real folder.
  std::string path;
  std::size_t at = 0;
  struct stat st {};
  while (true) {
    const std::size_t next = host.find('/', at + 1);
    path = next == std::string::npos ? host : host.substr(0, next);
    if (path.empty()) path = "/";
    if (lstat(path.c_str(), &st) != 0) return SyncFolderCheck::kMissing;
    if (S_ISLNK(st.st_mode)) return SyncFolderCheck::kLink;
    if (!S_ISDIR(st.st_mode)) return SyncFolderCheck::kMissing;
    if (next == std::string::npos || next + 1 >= host.size()) break;
    at = next;
  }
  std::error_code error;
  const std::filesystem::path machine = std::filesystem::weakly_canonical(drives::MachineFolder(), error);
  const std::filesystem::path chosen = std::filesystem::weakly_canonical(host, error);
  const auto [m, c] = std::mismatch(machine.begin(), machine.end(), chosen.begin(), chosen.end());
  for (const auto& part : chosen) {
    if (part.string().rfind("$LockvaneSafetybox_", 0) == 0) return SyncFolderCheck::kInsideBox;
  }
  bool onDrive = false;
  for (const auto& drive : drives::ListDrives()) {
    if (drive.hostFolder.empty()) continue;
    const std::filesystem::path root = std::filesystem::weakly_canonical(drive.hostFolder, error);
    const auto [r, x] = std::mismatch(root.begin(), root.end(), chosen.begin(), chosen.end());
    if (r != root.end()) continue;
    onDrive = true;
    // An opened box: the cloud drive, or a virtual disk's volume.
    unsigned number = 0;
    bool cdrom = false;
    if (drive.target.rfind("\\Device\\Volume{dokan}\\", 0) == 0 ||
        vdiskdriver::ParseDeviceName(text::Utf8ToUtf16(drive.target), &number, &cdrom)) {
      return SyncFolderCheck::kInsideBox;
    }
  }
  // Inside the machine folder only the simulated drives' own folders (drive
  // C: and the like) are the user's to choose from.
  if (!machine.empty() && m == machine.end() && !onDrive) return SyncFolderCheck::kInsideMachine;
  if (!reachable(account, host, false)) return SyncFolderCheck::kNotWritable;
  if (st.st_uid != account.uid && !may(account, st, 3)) return SyncFolderCheck::kNotWritable;
  return SyncFolderCheck::kOk;
}

bool CopyFileAsConsoleUser(const std::string& sourceFile, std::u16string_view folder, std::u16string_view name) {
  Account account;
  std::string host;
  const std::string file = text::Utf16ToUtf8(name);
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos) return false;
  if (!consoleAccount(&account) || !hostPathOf(folder, &host)) return false;
  const int source = open(sourceFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) return false;
  // Everything the child needs is made before the fork: after it, in a
  // threaded program, only plain system calls are safe.
  const std::vector<gid_t> groups = account.groups;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setresgid(account.gid, account.gid, account.gid) != 0 ||
        setresuid(account.uid, account.uid, account.uid) != 0) {
      _exit(2);
    }
    const int dir = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) _exit(3);
    const int out = openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) _exit(4);
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(source, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        unlinkat(dir, file.c_str(), 0);
        _exit(5);
      }
      for (ssize_t done = 0; done < got;) {
        const ssize_t n = write(out, buffer + done, static_cast<std::size_t>(got - done));
        if (n <= 0) {
          unlinkat(dir, file.c_str(), 0);
          _exit(6);
        }
        done += n;
      }
    }
    if (fsync(out) != 0 || close(out) != 0) {
      unlinkat(dir, file.c_str(), 0);
      _exit(7);
    }
    _exit(0);
  }
  close(source);
  if (child < 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lockvane::userfolders
