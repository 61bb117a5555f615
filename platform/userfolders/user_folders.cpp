#include "platform/userfolders/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>

#include "platform/asuser/as_user.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/text/utf16.h"

namespace lockvane::userfolders {

namespace {

using asuser::Account;

// The settings file of the user's folders is a few lines: anything larger
// is not one.
constexpr std::size_t kUserDirsMax = 64 * 1024;

bool consoleAccount(Account* account) { return asuser::ConsoleAccount(account) && !account->home.empty(); }

bool accountOf(Viewer viewer, Account* account) {
  if (viewer == Viewer::kProgram) {
    *account = asuser::ProgramAccount();
    return true;
  }
  return consoleAccount(account);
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

// The account may search `host` and every folder above it, none a link.
bool seen(const Account& a, const std::string& host) {
  asuser::Entry entry;
  return !host.empty() && host.front() == '/' && asuser::Inspect(a, host, &entry) == asuser::Result::kOk &&
         entry.kind == asuser::Entry::Kind::kFolder && entry.mayEnter;
}

// Read with the user's rights: the file is the user's to make a FIFO, a link
// to a device or a huge file.
std::string xdgFolder(const Account& a, const std::string& settings, const char* key, const char* fallback) {
  const std::string prefix = std::string(key) + "=\"";
  std::size_t at = 0;
  while (at < settings.size()) {
    std::size_t end = settings.find('\n', at);
    if (end == std::string::npos) end = settings.size();
    const std::string line = settings.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    const std::size_t quote = value.find('"');
    if (quote == std::string::npos) continue;
    value.resize(quote);
    if (value.rfind("$HOME", 0) == 0) value = a.home + value.substr(5);
    // Only an absolute folder that stays a plain path, without a closing
    // separator: names join to it with one.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (!value.empty() && value.front() == '/' && value.find("/../") == std::string::npos) return value;
  }
  std::string home = a.home;
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/" + fallback;
}

}  // namespace

bool ConsoleUserFolders(std::u16string* desktop, std::u16string* documents) {
  Account account;
  if (!consoleAccount(&account)) return false;
  std::vector<std::uint8_t> bytes;
  std::string settings;
  if (asuser::ReadFile(account, account.home + "/.config/user-dirs.dirs", kUserDirsMax, &bytes) ==
      asuser::Result::kOk)
    settings.assign(bytes.begin(), bytes.end());
  *desktop = text::Utf8ToUtf16(xdgFolder(account, settings, "XDG_DESKTOP_DIR", "Desktop"));
  *documents = text::Utf8ToUtf16(xdgFolder(account, settings, "XDG_DOCUMENTS_DIR", "Documents"));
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
  return accountOf(viewer, &account) && MaySeeAs(account, folder);
}

bool MaySeeAs(const Account& account, std::u16string_view folder) {
  std::string host;
  return hostPathOf(folder, &host) && seen(account, host);
}

bool ListConsoleUserSubfolders(std::u16string_view folder, std::vector<std::u16string>* names) {
  return ListFolder(folder, Viewer::kConsoleUser, names, nullptr);
}

bool ListFolder(std::u16string_view folder, Viewer viewer, std::vector<std::u16string>* folders,
                std::vector<std::u16string>* files) {
  folders->clear();
  if (files != nullptr) files->clear();
  Account account;
  return accountOf(viewer, &account) && ListFolderAs(account, folder, folders, files);
}

bool ListFolderAs(const Account& account, std::u16string_view folder, std::vector<std::u16string>* folders,
                  std::vector<std::u16string>* files) {
  folders->clear();
  if (files != nullptr) files->clear();
  std::string host;
  std::vector<asuser::Entry> entries;
  if (!hostPathOf(folder, &host) || host.empty() || host.front() != '/' ||
      asuser::ListFolder(account, host, &entries) != asuser::Result::kOk)
    return false;
  for (const asuser::Entry& entry : entries) {
    if (entry.name.empty() || entry.name.front() == '.') continue;
    if (entry.kind == asuser::Entry::Kind::kFolder && entry.mayEnter) {
      folders->push_back(text::Utf8ToUtf16(entry.name));
    } else if (files != nullptr && entry.kind == asuser::Entry::Kind::kFile && entry.mayRead) {
      files->push_back(text::Utf8ToUtf16(entry.name));
    }
  }
  return true;
}

SyncFolderCheck CheckConsoleUserSyncFolder(std::u16string_view folder) {
  Account account;
  if (!consoleAccount(&account)) return SyncFolderCheck::kNobody;
  std::string host;
  if (!hostPathOf(folder, &host) || host.empty() || host.front() != '/') return SyncFolderCheck::kMissing;
  // Every step on the way, the folder itself included, is a real folder,
  // looked at with the user's rights.
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  asuser::Entry there;
  switch (asuser::Inspect(account, host, &there)) {
    case asuser::Result::kOk: break;
    case asuser::Result::kLink: return SyncFolderCheck::kLink;
    case asuser::Result::kDenied: return SyncFolderCheck::kNotWritable;
    default: return SyncFolderCheck::kMissing;
  }
  if (there.kind == asuser::Entry::Kind::kLink) return SyncFolderCheck::kLink;
  if (there.kind != asuser::Entry::Kind::kFolder) return SyncFolderCheck::kMissing;
  std::error_code error;
  const std::filesystem::path machine = std::filesystem::weakly_canonical(drives::MachineFolder(), error);
  // No link on its way: its own spelling is where it is.
  const std::filesystem::path chosen = std::filesystem::path(host).lexically_normal();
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
  if (!there.mayEnter) return SyncFolderCheck::kNotWritable;
  if (there.owner != account.uid && !there.mayWrite) return SyncFolderCheck::kNotWritable;
  return SyncFolderCheck::kOk;
}

asuser::Account PersonAccount() {
  Account account;
  return consoleAccount(&account) ? account : asuser::ProgramAccount();
}

asuser::Result LookAsPerson(std::u16string_view path, asuser::Entry* entry) {
  std::string host;
  if (!hostPathOf(path, &host) || host.empty() || host.front() != '/') return asuser::Result::kMissing;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return asuser::Inspect(PersonAccount(), host, entry);
}

namespace {

// The host path of `name` in `folder`, for a plain name only.
bool childPath(std::u16string_view folder, std::u16string_view name, std::string* path) {
  std::string host;
  const std::string sub = text::Utf16ToUtf8(name);
  if (sub.empty() || sub == "." || sub == ".." || sub.find_first_of("/\\") != std::string::npos) return false;
  if (!hostPathOf(folder, &host) || host.empty() || host.front() != '/') return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  *path = host + "/" + sub;
  return true;
}

}  // namespace

namespace {

FolderMade madeFrom(asuser::Result result) {
  switch (result) {
    case asuser::Result::kOk: return FolderMade::kMade;
    case asuser::Result::kMissing: return FolderMade::kMissing;
    case asuser::Result::kLink: return FolderMade::kLink;
    case asuser::Result::kDenied: return FolderMade::kDenied;
    case asuser::Result::kTimedOut: return FolderMade::kNoAnswer;
    default: return FolderMade::kFailed;
  }
}

// What is at `path` is a real folder of the person's own.
FolderMade ownFolder(const Account& person, const std::string& path) {
  asuser::Entry there;
  const asuser::Result looked = asuser::Inspect(person, path, &there);
  if (looked != asuser::Result::kOk) return madeFrom(looked);
  if (there.kind == asuser::Entry::Kind::kLink) return FolderMade::kLink;
  if (there.kind != asuser::Entry::Kind::kFolder) return FolderMade::kFailed;
  return there.owner == person.uid ? FolderMade::kMade : FolderMade::kNotOwner;
}

}  // namespace

FolderMade MakeOwnFolderAsPerson(std::u16string_view folder, std::u16string_view name) {
  std::string path;
  if (!childPath(folder, name, &path)) return FolderMade::kFailed;
  const Account person = PersonAccount();
  // A folder the person may write but is not theirs (another account's
  // shared folder) is no sync folder of theirs: what would be made there is
  // not served to them.
  const FolderMade sync = ownFolder(person, path.substr(0, path.rfind('/')));
  if (sync != FolderMade::kMade) return sync;
  const asuser::Result made = asuser::MakeFolder(person, path, 0700);
  if (made != asuser::Result::kOk) return madeFrom(made);
  // One that was there already may be someone else's.
  return ownFolder(person, path);
}

bool MakeFolderAsItsOwner(std::u16string_view folder, std::u16string_view name) {
  return MakeOwnFolderAsPerson(folder, name) == FolderMade::kMade;
}

bool RemoveFolderTreeAsItsOwner(std::u16string_view folder, std::u16string_view name) {
  std::string path;
  if (!childPath(folder, name, &path)) return false;
  // What a person keeps in a box is thousands of files, not millions; a
  // folder that takes longer is left to go on its own.
  constexpr std::size_t kMaxNames = 1 << 20;
  constexpr int kRemoveTimeoutMs = 10000;
  return asuser::RemoveTree(PersonAccount(), path, kMaxNames, kRemoveTimeoutMs) == asuser::Result::kOk;
}

bool CopyFileAsConsoleUser(const std::string& sourceFile, std::u16string_view folder, std::u16string_view name) {
  Account account;
  std::string host;
  const std::string file = text::Utf16ToUtf8(name);
  if (file.empty() || file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos) return false;
  if (!consoleAccount(&account) || !hostPathOf(folder, &host) || host.empty() || host.front() != '/') return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const int source = open(sourceFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) return false;
  // An installer is a few hundred megabytes at most; a folder that takes
  // longer than this is not one to wait for.
  constexpr int kCopyTimeoutMs = 120000;
  const asuser::Result result = asuser::CopyFile(account, host + "/" + file, source, 0644, kCopyTimeoutMs);
  close(source);
  return result == asuser::Result::kOk;
}

}  // namespace lockvane::userfolders
