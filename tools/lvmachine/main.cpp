// lvmachine: manages the simulated machine the way hardware and Windows
// would: drive letters for folders and disks, key images, plugging keys.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mainapp/shell/console_pipe.h"
#include "platform/disks/device.h"
#include "platform/disks/plug.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/keydisk/key_image.h"
#include "platform/machine/machine_folder.h"
#include "platform/registry/registry.h"
#include "platform/services/service_manager.h"
#include "platform/sessions/sessions.h"
#include "platform/text/utf16.h"
#include "platform/usersession/user_session_agent.h"
#include "platform/win32/errors.h"
#include "tools/lvmachine/factory_token.h"

using namespace lockvane;

namespace {

// Printed by usage() for an unknown command, a wrong count of positional words or an unreadable
// option; its exit status 2 tells a malformed call apart from a failed one, which returns 1.
const char* kUsage =
    "usage: lvmachine COMMAND ...\n"
    "  list\n"
    "  add-folder LETTER HOST-FOLDER [--type fixed|removable|cdrom|remote|ramdisk] [--fs NAME]\n"
    "             [--label TEXT] [--serial HEX] [--no-sparse] [--target TEXT]\n"
    "  add-image LETTER IMAGE [--fixed] [--not-usb]\n"
    "  add-device LETTER DEVICE            a real block device (/dev/sdX)\n"
    "  remove LETTER\n"
    "  create-key IMAGE [--size MiB] [--hidden MiB] [--second MiB --second-key HEX]\n"
    "             [--label TEXT] [--serial TEXT] [--letter LETTER] [--unplugged] [--blank]\n"
    "             a new key holds a token in factory state unless --blank\n"
    "  plug IMAGE|DEVICE [--letter LETTER]\n"
    "  unplug IMAGE|DEVICE|LETTER\n"
    "  add-network LETTER \\\\SERVER\\SHARE [--connected HOST-FOLDER] [--user NAME]\n"
    "  remove-network LETTER [--user NAME]\n"
    "             persistent letters go to the user's Network key (default: the console user)\n"
    "  session resume|console-connect|console-disconnect|logon|logoff\n"
    "             raises a power or session event for the running program\n"
    "  install-path [FOLDER]\n"
    "             shows or sets the product's install folder (root's InstallPath): its Data\n"
    "             folder holds the key's backups, where the advanced tool looks for them\n"
    "  console-user [NAME|--none]\n"
    "             shows or names the user logged on at the console\n"
    "  console show|logon|lock-and-remove|exit|redetect-key|phone-unlock\n"
    "             sends a console code to the running program; exit status 3 when it\n"
    "             takes no message within 5 s, 4 when it refuses it (only root may send\n"
    "             every code, the console user only redetect-key and phone-unlock)\n"
    "  service list\n"
    "  service show|start|stop|delete NAME\n"
    "  service create NAME COMMAND-LINE [--type process|driver|fs-driver] [--start auto|demand]\n"
    "             [--user NAME] [--env NAME=VALUE]...\n"
    "             a program service runs as root unless --user names its account\n"
    "The machine folder is $LOCKVANE_MACHINE.\n";

// Prints the message with the last error code the failing call left and returns exit status 1;
// callers that find a failure themselves call SetLastError first so the printed number fits the
// message.
int fail(const std::string& what) {
  std::fprintf(stderr, "lvmachine: %s (error %u)\n", what.c_str(), GetLastError());
  return 1;
}

// Goes to standard error, so standard output keeps only the results a script reads.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// The words after the command word: positional words in order, options by name with the last
// occurrence winning, and --env kept apart because it may repeat.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::vector<std::string> environment;  // --env, repeatable
  bool has(const std::string& name) const { return options.count(name) != 0; }
  // An absent option gives the fallback; a present one gives its value, even an empty one.
  std::string get(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Options that take no value.
bool isFlag(const std::string& name) {
  return name == "--no-sparse" || name == "--fixed" || name == "--not-usb" || name == "--unplugged" ||
         name == "--blank" || name == "--none";
}

// Starts at argv[2] because argv[1] is the command word. Fails only when a valued option is the
// last word, e.g. plug key.img --letter has no letter to read; --letter E --letter F keeps F.
bool parse(int argc, char** argv, Args* args) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      // Flags get the value "1" so has() finds them; every other word starting with "--" takes the
      // next word as its value, even one that also starts with "--".
      if (isFlag(a)) {
        args->options[a] = "1";
      } else if (a == "--env") {
        if (i + 1 >= argc) return false;
        args->environment.push_back(argv[++i]);
      } else {
        if (i + 1 >= argc) return false;
        args->options[a] = argv[++i];
      }
    } else {
      args->positional.push_back(a);
    }
  }
  return true;
}

// Accepts "E", "e" or "e:" and stores 'E'; rejects empty text, more than two characters, a second
// character other than ':' and anything outside A-Z after upper-casing.
bool letterOf(const std::string& text, char* letter) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c < 'A' || c > 'Z') return false;
  *letter = c;
  return true;
}

// Each two characters become one byte, e.g. "0aFF" gives 0x0A then 0xFF; an odd length or a pair
// strtol cannot read in full fails, and bytes parsed before that stay appended.
bool parseHex(const std::string& hex, std::vector<BYTE>* out) {
  if (hex.size() % 2) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(static_cast<BYTE>(v));
  }
  return true;
}

// DRIVE_NO_ROOT_DIR and unknown values get names typeFromName does not accept, so list can show
// them but add-folder cannot ask for them.
const char* typeName(UINT type) {
  switch (type) {
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "remote";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_RAMDISK: return "ramdisk";
    case DRIVE_NO_ROOT_DIR: return "none";
    default: return "unknown";
  }
}

bool typeFromName(const std::string& name, UINT* type) {
  static const std::map<std::string, UINT> types = {{"fixed", DRIVE_FIXED},   {"removable", DRIVE_REMOVABLE},
                                                    {"cdrom", DRIVE_CDROM},   {"remote", DRIVE_REMOTE},
                                                    {"ramdisk", DRIVE_RAMDISK}};
  auto it = types.find(name);
  if (it == types.end()) return false;
  *type = it->second;
  return true;
}

// Declared ahead because list() ends by printing the services through it.
int serviceList();

// Prints drives, disks, network letters, the console user and the services in that order; its
// status is serviceList's, which is 0 even when the services key cannot be opened.
int list() {
  std::printf("Drives:\n");
  for (const auto& d : drives::ListDrives()) {
    std::printf("  %c:  %-9s  %-6s  \"%s\"  serial %08X  target %s", d.letter, typeName(d.type),
                d.fileSystem.empty() ? "RAW" : d.fileSystem.c_str(), d.label.c_str(), d.serial, d.target.c_str());
    if (!d.hostFolder.empty()) std::printf("  folder %s", d.hostFolder.c_str());
    // A drive on a numbered physical disk shows the disk and offset; otherwise a backing file with
    // its offset, if it has one.
    if (d.physicalDrive >= 0) {
      std::printf("  disk %d at %llu", d.physicalDrive, static_cast<unsigned long long>(d.backingOffset));
    } else if (!d.backing.empty()) {
      std::printf("  backing %s at %llu", d.backing.c_str(), static_cast<unsigned long long>(d.backingOffset));
    }
    std::printf("\n");
  }
  std::printf("Disks:\n");
  for (const auto& d : drives::ListDisks()) {
    std::printf("  %d  %s %s%s%s  %s  %s\n", d.number, d.blockDevice ? "device" : "image", d.backing.c_str(),
                d.removable ? "  removable" : "", d.usb ? "  usb" : "", d.plugged ? "plugged" : "unplugged",
                d.instanceId.c_str());
  }
  std::printf("Network letters:\n");
  for (const auto& n : drives::ListNetworkLetters()) {
    std::printf("  %c:  %s  %s\n", n.letter, n.remotePath.c_str(), n.connected ? "connected" : "disconnected");
  }
  std::string user;
  std::printf("Console user: %s\n", sessions::ConsoleUserName(&user) ? user.c_str() : "(nobody)");
  return serviceList();
}

// The host folder is made absolute and checked before anything is recorded. Defaults: a fixed NTFS
// drive (CDFS for cdrom), serial 0 and a target volume numbered from the letter, e.g. D: gives
// \Device\HarddiskVolume4.
int addFolder(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 2 || !letterOf(a.positional[0], &letter)) return usage();
  std::error_code ec;
  std::filesystem::path host = std::filesystem::absolute(a.positional[1], ec);
  if (!std::filesystem::is_directory(host)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return fail("no such folder: " + a.positional[1]);
  }
  drives::DriveRecord d;
  d.letter = letter;
  if (!typeFromName(a.get("--type", "fixed"), &d.type)) return usage();
  d.fileSystem = a.get("--fs", d.type == DRIVE_CDROM ? "CDFS" : "NTFS");
  d.label = a.get("--label");
  // Read as hex, and text strtoul cannot read gives 0; e.g. --serial 1a2b gives 0x00001A2B.
  d.serial = static_cast<DWORD>(std::strtoul(a.get("--serial", "0").c_str(), nullptr, 16));
  // Sparse only on NTFS, so --fs FAT32 turns it off even without --no-sparse.
  d.sparse = !a.has("--no-sparse") && d.fileSystem == "NTFS";
  d.hostFolder = host.lexically_normal().string();
  d.target = a.get("--target", "\\Device\\HarddiskVolume" + std::to_string(letter - 'A' + 1));
  if (!drives::AddDrive(d)) return fail(std::string("cannot add ") + letter + ":");
  return 0;
}

int addImage(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 2 || !letterOf(a.positional[0], &letter)) return usage();
  char assigned = 0;
  // Removable and USB unless --fixed or --not-usb; the letter printed is the one PlugImage reports
  // in assigned.
  if (disks::PlugImage(a.positional[1], letter, &assigned, !a.has("--fixed"), !a.has("--not-usb")) < 0) {
    return fail("cannot attach " + a.positional[1]);
  }
  std::printf("%c:\n", assigned);
  return 0;
}

int addDevice(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 2 || !letterOf(a.positional[0], &letter)) return usage();
  char assigned = 0;
  if (disks::PlugBlockDevice(a.positional[1], letter, &assigned) < 0) return fail("cannot attach " + a.positional[1]);
  std::printf("%c:\n", assigned);
  return 0;
}

int remove(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 1 || !letterOf(a.positional[0], &letter)) return usage();
  if (!drives::RemoveDrive(letter)) return fail(std::string("no drive ") + letter + ":");
  return 0;
}

// Defaults: a 128 MiB key with a 1 MiB hidden area, no second partition and the label LOCKVANE.
// The image is made plugged so the factory token can be written through its letter; --unplugged
// unplugs it only afterwards, and a failed token write unplugs it before failing.
int createKey(const Args& a) {
  if (a.positional.size() != 1) return usage();
  keydisk::KeyImageOptions o;
  o.path = std::filesystem::absolute(a.positional[0]).string();
  // Sizes are decimal; text strtoull or strtoul cannot read is passed on as 0.
  o.sizeMiB = std::strtoull(a.get("--size", "128").c_str(), nullptr, 10);
  o.hiddenMiB = static_cast<DWORD>(std::strtoul(a.get("--hidden", "1").c_str(), nullptr, 10));
  o.secondMiB = static_cast<DWORD>(std::strtoul(a.get("--second", "0").c_str(), nullptr, 10));
  if (a.has("--second-key") && !parseHex(a.get("--second-key"), &o.secondKey)) return usage();
  // A second partition needs its key: --second 4 without --second-key stops here with status 2,
  // before any image is made.
  if (o.secondMiB && o.secondKey.empty()) {
    std::fputs("lvmachine: a second partition needs --second-key\n", stderr);
    return 2;
  }
  o.label = a.get("--label", "LOCKVANE");
  o.serial = a.get("--serial");
  if (a.has("--letter") && !letterOf(a.get("--letter"), &o.letter)) return usage();
  const bool unplugged = a.has("--unplugged");
  o.leavePlugged = true;
  keydisk::KeyImage key;
  if (!keydisk::CreateKeyImage(o, &key)) return fail("cannot create the key image " + o.path);
  if (!a.has("--blank") && !lvmachine::WriteFactoryToken(key.letter)) {
    disks::Unplug(key.disk);
    return fail("cannot write the factory token on " + o.path);
  }
  if (unplugged) disks::Unplug(key.disk);
  o.leavePlugged = !unplugged;
  // A plugged key is reported with its letter, disk number and serial; an unplugged one with its
  // serial only.
  if (o.leavePlugged) {
    std::printf("%c: disk %d serial %s\n", key.letter, key.disk, key.serial.c_str());
  } else {
    std::printf("serial %s\n", key.serial.c_str());
  }
  return 0;
}

// A path beginning with /dev/ is taken as a block device, anything else as an image file. Without
// --letter the requested letter is 0, and when no letter was assigned '-' is printed.
int plug(const Args& a) {
  if (a.positional.size() != 1) return usage();
  char letter = 0;
  if (a.has("--letter") && !letterOf(a.get("--letter"), &letter)) return usage();
  const std::string& what = a.positional[0];
  char assigned = 0;
  int n = what.rfind("/dev/", 0) == 0 ? disks::PlugBlockDevice(what, letter, &assigned)
                                      : disks::PlugImage(what, letter, &assigned);
  if (n < 0) return fail("cannot plug " + what);
  std::printf("%c:\n", assigned ? assigned : '-');
  return 0;
}

int unplug(const Args& a) {
  if (a.positional.size() != 1) return usage();
  // FindDisk turns the argument into a disk number; a lookup miss and a failed unplug both report
  // file-not-found with status 1.
  int n = disks::FindDisk(a.positional[0]);
  if (n < 0 || !disks::Unplug(n)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return fail("no such disk: " + a.positional[0]);
  }
  return 0;
}

// The user whose hive keeps persistent network letters.
std::string networkUser(const Args& a) {
  std::string user = a.get("--user");
  // With no --user the console user is asked; when nobody is logged on the name stays empty and
  // callers leave the hive alone.
  if (user.empty()) sessions::ConsoleUserName(&user);
  return user;
}

// A path under HKEY_USERS, e.g. user u and letter Z give u\Network\Z.
std::string networkKey(const std::string& user, char letter) {
  return user + "\\Network\\" + std::string(1, letter);
}

// Creates or opens the key and writes RemotePath, ProviderName and ConnectionType 1; the writes
// stop at the first failure and the key is closed either way. String sizes count the terminating
// NUL.
bool writeNetworkKey(const std::string& user, char letter, const std::string& remote) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_USERS, networkKey(user, letter).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::string provider = "Microsoft Windows Network";
  const DWORD connectionType = 1;
  bool ok = RegSetValueExA(key, "RemotePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(remote.c_str()),
                           static_cast<DWORD>(remote.size() + 1)) == ERROR_SUCCESS &&
            RegSetValueExA(key, "ProviderName", 0, REG_SZ, reinterpret_cast<const BYTE*>(provider.c_str()),
                           static_cast<DWORD>(provider.size() + 1)) == ERROR_SUCCESS &&
            RegSetValueExA(key, "ConnectionType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&connectionType),
                           sizeof connectionType) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Records the letter as disconnected, then mirrors it in the user's Network key; nobody at the
// console is only a warning. --connected also makes a remote drive on the letter backed by a host
// folder.
int addNetwork(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 2 || !letterOf(a.positional[0], &letter)) return usage();
  if (!drives::PutNetworkLetter({letter, a.positional[1], false})) return fail("cannot add the network letter");
  std::string user = networkUser(a);
  if (user.empty()) {
    std::fputs("lvmachine: nobody at the console: the letter is in no user's Network key\n", stderr);
  } else if (!writeNetworkKey(user, letter, a.positional[1])) {
    return fail("cannot write the Network key of " + user);
  }
  if (a.has("--connected")) {
    drives::DriveRecord d;
    d.letter = letter;
    d.type = DRIVE_REMOTE;
    d.fileSystem = "NTFS";
    // The share's first backslash is dropped: \\srv\share on Z: gives
    // \Device\LanmanRedirector\;Z:0\srv\share.
    d.target = "\\Device\\LanmanRedirector\\;" + std::string(1, letter) + ":0" + a.positional[1].substr(1);
    d.hostFolder = std::filesystem::absolute(a.get("--connected")).lexically_normal().string();
    if (!drives::PutDrive(d)) return fail("cannot connect the network letter");
  }
  return 0;
}

// Fails only when the letter was not recorded; the registry delete's result is ignored, and a
// drive on the letter is removed only when it is a remote one, so a local drive on that letter
// stays.
int removeNetwork(const Args& a) {
  char letter = 0;
  if (a.positional.size() != 1 || !letterOf(a.positional[0], &letter)) return usage();
  if (!drives::RemoveNetworkLetter(letter)) return fail("no such network letter");
  std::string user = networkUser(a);
  if (!user.empty()) RegDeleteKeyA(HKEY_USERS, networkKey(user, letter).c_str());
  drives::DriveRecord d;
  if (drives::GetDrive(letter, &d) && d.type == DRIVE_REMOTE) drives::RemoveDrive(letter);
  return 0;
}

int session(const Args& a) {
  sessions::SessionEvent event;
  // An unknown event name goes to usage with status 2.
  if (a.positional.size() != 1 || !sessions::ParseSessionEvent(a.positional[0], &event)) return usage();
  if (!sessions::RaiseSessionEvent(event)) return fail("cannot raise the event");
  return 0;
}

// The file the session stand-in reads; root's alone (who is at the console
// is none of another user's business).
int consoleUser(const Args& a) {
  const auto file = machine::Folder() / "console_user";
  // Removing the file means nobody is at the console; a file already absent is no error.
  if (a.has("--none")) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
  }
  if (a.positional.empty()) {
    std::string user;
    if (!sessions::ConsoleUserName(&user)) {
      std::fputs("lvmachine: nobody is logged on at the console\n", stderr);
      return 1;
    }
    std::printf("%s\n", user.c_str());
    return 0;
  }
  if (a.positional.size() != 1) return usage();
  const std::string& user = a.positional[0];
  // The name must be an account on this system; its uid and gid are used for the agent folder.
  const passwd* account = getpwnam(user.c_str());
  if (account == nullptr) {
    SetLastError(ERROR_NO_SUCH_USER);
    return fail("no such user: " + user);
  }
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  // The user-session agent of that user serves in a folder root makes for
  // it, so that no other user can take the name first.
  if (geteuid() == 0 && !usersession::PrepareAgentFolder(uid, gid))
    return fail("cannot make the user-session agent's folder " + usersession::AgentFolder(uid));
  // The name goes into a .new file that is renamed over the old one, so a reader sees the old name
  // or the whole new line. After a leftover .new is removed, O_EXCL and O_NOFOLLOW make the open
  // fail rather than write through a file or link that appeared in between.
  const auto temp = file.string() + ".new";
  {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot write " + temp);
    const std::string line = user + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) return fail("cannot write " + temp);
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) return fail("cannot write " + file.string());
  return 0;
}

// How long `console` waits for the program to take its message.
constexpr int kConsoleTimeoutSeconds = 5;

// Stands in for the launcher service outside the program, which sends it
// these codes over its console pipe.
int console(const Args& a) {
  // Only these names are accepted; the number a name maps to is what goes in the message.
  static const std::map<std::string, std::uint32_t> codes = {
      {"show", 0},    {"logon", 1},         {"lock-and-remove", 10},
      {"exit", 11},   {"redetect-key", 12}, {"phone-unlock", 16}};
  if (a.positional.size() != 1 || codes.count(a.positional[0]) == 0) return usage();
  const std::uint32_t code = codes.at(a.positional[0]);
  // The pipe is a Unix socket in the machine folder's run subfolder; a path that does not fit
  // sun_path with its NUL is refused rather than cut short.
  const std::string path = (machine::Subfolder("run") / shell::kConsolePipeName).string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return fail("the machine folder's path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("cannot make a socket");
  // A program that takes no connection (its queue full, or hung) must not
  // hold the caller, run.sh --stop among them: connect and send give up.
  const timeval limit{kConsoleTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // A connect error meaning the program is slow or its backlog is full gives status 3; any other
  // error means nothing listens and gives 1.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINPROGRESS) {
      // Told apart from a program that is not there: it may still run.
      SetLastError(ERROR_PIPE_BUSY);
      fail("the main program does not answer");
      return 3;
    }
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return fail("the main program is not running");
  }
  // Eight bytes: the code little-endian in the first four and zeros after, e.g. redetect-key gives
  // 0C 00 00 00 00 00 00 00.
  std::uint8_t message[8] = {};
  for (int i = 0; i < 4; ++i) message[i] = static_cast<std::uint8_t>(code >> (8 * i));
  // The program answers a message it took; one it refuses (a sender it
  // drops unread, or a code that sender may not send) is closed unanswered,
  // maybe before the message went.
  std::uint8_t answer = 0;
  ssize_t got = -1;
  // MSG_NOSIGNAL keeps a peer that already closed from ending this process with SIGPIPE; errno is
  // saved at once because later calls may change it.
  const bool sent = send(fd, message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
  int error = errno;
  if (sent) {
    // Retried on EINTR; when SO_RCVTIMEO runs out, got stays -1 with EAGAIN or EWOULDBLOCK.
    do {
      got = recv(fd, &answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    error = errno;
  }
  close(fd);
  // EPIPE or ECONNRESET on send means the program closed the connection, which is how it refuses,
  // so those fall through to status 4 instead of 1.
  if (!sent && error != EPIPE && error != ECONNRESET) return fail("cannot send the console code");
  // Success needs exactly one byte equal to kConsolePipeTaken; a closed connection (got 0) or any
  // other byte counts as a refusal.
  if (got == 1 && answer == shell::kConsolePipeTaken) return 0;
  if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
    SetLastError(ERROR_PIPE_BUSY);
    fail("the main program does not answer");
    return 3;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  fail("the main program refused the message: it takes every code from root, and only redetect-key and "
       "phone-unlock from the console user");
  return 4;
}

// Under HKEY_LOCAL_MACHINE; each service's Type, Start, ObjectName, ImagePath and Environment
// values are read from its own subkey.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";

// Closes whichever handles are set, service before manager, on every return path, including after
// an openService that got only the manager.
struct ServiceHandles {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  ~ServiceHandles() {
    if (service != nullptr) CloseServiceHandle(service);
    if (manager != nullptr) CloseServiceHandle(manager);
  }
};

bool openService(const std::string& name, DWORD access, ServiceHandles* h) {
  // A status query connects with the least right; any other access asks for full access to the
  // manager.
  h->manager = OpenSCManagerW(nullptr, nullptr, access == SERVICE_QUERY_STATUS ? SC_MANAGER_CONNECT : SC_MANAGER_ALL_ACCESS);
  if (h->manager == nullptr) return false;
  h->service = OpenServiceW(h->manager, text::Utf8ToUtf16(name).c_str(), access);
  return h->service != nullptr;
}

// Kernel driver is tested first, then file-system driver; any other type shows as process.
std::string serviceTypeName(DWORD type) {
  if (type & SERVICE_KERNEL_DRIVER) return "driver";
  if (type & SERVICE_FILE_SYSTEM_DRIVER) return "fs-driver";
  return "process";
}

// Asks for the size first, then reads into a buffer one byte longer so the text ends in NUL even
// if the stored value does not, and cuts at the first NUL. Any failure gives an empty string.
std::string readText(HKEY key, const char* value) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::string s(size + 1, '\0');
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &size) != ERROR_SUCCESS) return {};
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Empty when the key or value is missing or is not REG_MULTI_SZ. Half the byte size is the count
// of UTF-16 units; the text splits at each NUL and stops at an empty string, e.g. A=1, NUL, B=2,
// NUL, NUL gives A=1 and B=2.
std::vector<std::string> readEnvironment(const std::string& name) {
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, text::Utf8ToUtf16(std::string(kServicesKey) + "\\" + name).c_str(), 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return out;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, u"Environment", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    std::u16string all(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, u"Environment", nullptr, &type, reinterpret_cast<BYTE*>(all.data()), &size) ==
        ERROR_SUCCESS) {
      all.resize(size / 2);
      std::size_t start = 0;
      while (start < all.size() && all[start] != 0) {
        std::size_t end = all.find(u'\0', start);
        if (end == std::u16string::npos) end = all.size();
        out.push_back(text::Utf16ToUtf8(all.substr(start, end - start)));
        start = end + 1;
      }
    }
  }
  RegCloseKey(key);
  return out;
}

// One "field value" a line; the settings first, then the state, so a script
// compares the settings it wants with the lines before "state".
int serviceShow(const std::string& name) {
  // The service is opened to prove it exists and for its status; the settings come from the
  // registry. Type and Start stay 0 when missing and print as process and other.
  ServiceHandles h;
  if (!openService(name, SERVICE_QUERY_STATUS, &h)) return fail("no such service: " + name);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, text::Utf8ToUtf16(std::string(kServicesKey) + "\\" + name).c_str(), 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return fail("cannot read service " + name);
  DWORD type = 0, start = 0, valueType = 0, size = sizeof type;
  RegQueryValueExA(key, "Type", nullptr, &valueType, reinterpret_cast<BYTE*>(&type), &size);
  size = sizeof start;
  RegQueryValueExA(key, "Start", nullptr, &valueType, reinterpret_cast<BYTE*>(&start), &size);
  const std::string account = readText(key, "ObjectName");
  const std::string command = readText(key, "ImagePath");
  RegCloseKey(key);
  std::printf("type %s\n", serviceTypeName(type).c_str());
  std::printf("start %s\n", start == SERVICE_AUTO_START ? "auto" : start == SERVICE_DEMAND_START ? "demand" : "other");
  // The account line appears only when ObjectName has text.
  if (!account.empty()) std::printf("account %s\n", account.c_str());
  std::printf("command %s\n", command.c_str());
  for (const auto& e : readEnvironment(name)) std::printf("env %s\n", e.c_str());
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(h.service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed))
    return fail("cannot query service " + name);
  // Any state other than running prints as stopped; the pid line appears only when it is nonzero.
  std::printf("state %s\n", status.dwCurrentState == SERVICE_RUNNING ? "running" : "stopped");
  if (status.dwProcessId != 0) std::printf("pid %u\n", status.dwProcessId);
  return 0;
}

// Walks the subkeys of the services key by index until enumeration fails, skipping any name the
// service manager cannot open or query, so a stray subkey is not listed.
int serviceList() {
  HKEY key = nullptr;
  std::printf("Services:\n");
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  for (DWORD i = 0;; ++i) {
    char name[260];
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ServiceHandles h;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!openService(name, SERVICE_QUERY_STATUS, &h) ||
        !QueryServiceStatusEx(h.service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed))
      continue;
    std::printf("  %-16s  %-7s  %s", name, status.dwCurrentState == SERVICE_RUNNING ? "running" : "stopped",
                serviceTypeName(status.dwServiceType).c_str());
    // Pads the type name to 9 characters before the pid: process gets 2 spaces, driver 3,
    // fs-driver none.
    if (status.dwProcessId != 0)
      std::printf("%*s  pid %u", static_cast<int>(9 - serviceTypeName(status.dwServiceType).size()), "",
                  status.dwProcessId);
    std::printf("\n");
  }
  RegCloseKey(key);
  return 0;
}

// positional[0] is the verb create, [1] the name and [2] the command line. --user is allowed only
// for process services and becomes the local account .\NAME; each --env must be NAME=VALUE with a
// nonempty name.
int serviceCreate(const Args& a) {
  if (a.positional.size() != 3) return usage();
  const std::string& name = a.positional[1];
  static const std::map<std::string, DWORD> types = {
      {"process", SERVICE_WIN32_OWN_PROCESS}, {"driver", SERVICE_KERNEL_DRIVER}, {"fs-driver", SERVICE_FILE_SYSTEM_DRIVER}};
  static const std::map<std::string, DWORD> starts = {{"auto", SERVICE_AUTO_START}, {"demand", SERVICE_DEMAND_START}};
  const auto type = types.find(a.get("--type", "process"));
  const auto start = starts.find(a.get("--start", "demand"));
  if (type == types.end() || start == starts.end()) return usage();
  if (a.has("--user") && type->second != SERVICE_WIN32_OWN_PROCESS) return usage();
  // Built as REG_MULTI_SZ: each entry followed by NUL and one more NUL at the end, e.g. A=1 and
  // B=2 give A=1, NUL, B=2, NUL, NUL.
  std::u16string environment;
  for (const auto& e : a.environment) {
    if (e.find('=') == std::string::npos || e[0] == '=') return usage();
    environment += text::Utf8ToUtf16(e);
    environment.push_back(u'\0');
  }
  environment.push_back(u'\0');

  ServiceHandles h;
  h.manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (h.manager == nullptr) return fail("cannot open the service manager");
  const std::u16string wideName = text::Utf8ToUtf16(name);
  const std::u16string command = text::Utf8ToUtf16(a.positional[2]);
  const std::u16string account = a.has("--user") ? u".\\" + text::Utf8ToUtf16(a.get("--user")) : u"";
  // The display name is the service name itself.
  h.service = CreateServiceW(h.manager, wideName.c_str(), wideName.c_str(), SERVICE_ALL_ACCESS, type->second,
                             start->second, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                             account.empty() ? nullptr : account.c_str(), nullptr);
  if (h.service == nullptr) return fail("cannot create service " + name);
  // The environment goes into the new service's registry key; if it cannot be written the service
  // is deleted again and the first error is restored so fail prints it.
  if (!a.environment.empty()) {
    HKEY key = nullptr;
    const bool written =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, (text::Utf8ToUtf16(std::string(kServicesKey) + "\\") + wideName).c_str(), 0,
                      KEY_WRITE, &key) == ERROR_SUCCESS &&
        RegSetValueExW(key, u"Environment", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(environment.data()),
                       static_cast<DWORD>(environment.size() * sizeof(char16_t))) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
    if (!written) {
      const DWORD error = GetLastError();
      DeleteService(h.service);
      SetLastError(error);
      return fail("cannot write the environment of " + name);
    }
  }
  return 0;
}

// The value the product's installer leaves in the hive of the account the
// programs run in (root): the main program and the advanced tool both keep
// the key's backups in its Data folder.
constexpr const char16_t* kProductKey = u"SOFTWARE\\Quelmar\\Lockvane4";

// With no argument prints the value, with one sets it, in the current user's hive. Reading allows
// up to 1023 UTF-16 units, leaving the last element 0 so the text stays terminated.
int installPath(const Args& a) {
  if (a.positional.size() > 1) return usage();
  HKEY key = nullptr;
  if (a.positional.empty()) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return fail("no install path is set");
    std::vector<char16_t> value(1024, 0);
    DWORD size = static_cast<DWORD>((value.size() - 1) * sizeof(char16_t));
    const LONG rc = RegQueryValueExW(key, u"InstallPath", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return fail("no install path is set");
    std::printf("%s\n", text::Utf16ToUtf8(value.data()).c_str());
    return 0;
  }
  const std::string folder = a.positional[0];
  // Only a path beginning with / is accepted; it is stored as given, not normalized.
  if (folder.empty() || folder.front() != '/') {
    SetLastError(ERROR_BAD_PATHNAME);
    return fail("the install path must be a full path: " + folder);
  }
  const std::u16string value = text::Utf8ToUtf16(folder);
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return fail("cannot open the product's key");
  // The byte size counts the terminating NUL.
  const bool written = RegSetValueExW(key, u"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                      static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written ? 0 : fail("cannot write the install path");
}

// list takes no name and create checks its own words; show, start, stop and delete need exactly a
// name. Each opens the service with the access its action needs, delete with all access.
int service(const Args& a) {
  if (a.positional.empty()) return usage();
  const std::string& verb = a.positional[0];
  if (verb == "list" && a.positional.size() == 1) return serviceList();
  if (verb == "create") return serviceCreate(a);
  if (a.positional.size() != 2) return usage();
  const std::string& name = a.positional[1];
  if (verb == "show") return serviceShow(name);
  ServiceHandles h;
  if (verb == "start") {
    if (!openService(name, SERVICE_START, &h) || !StartServiceW(h.service, 0, nullptr))
      return fail("cannot start service " + name);
    return 0;
  }
  if (verb == "stop") {
    if (!openService(name, SERVICE_STOP, &h) || !ControlService(h.service, SERVICE_CONTROL_STOP, nullptr))
      return fail("cannot stop service " + name);
    return 0;
  }
  if (verb == "delete") {
    if (!openService(name, SERVICE_ALL_ACCESS, &h) || !DeleteService(h.service))
      return fail("cannot delete service " + name);
    return 0;
  }
  return usage();
}

}  // namespace

// Options are parsed for every command before dispatch, so a valued option missing its value gives
// usage even for list, which reads no arguments.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  Args args;
  if (!parse(argc, argv, &args)) return usage();
  if (command == "list") return list();
  if (command == "add-folder") return addFolder(args);
  if (command == "add-image") return addImage(args);
  if (command == "add-device") return addDevice(args);
  if (command == "remove") return remove(args);
  if (command == "create-key") return createKey(args);
  if (command == "plug") return plug(args);
  if (command == "unplug") return unplug(args);
  if (command == "add-network") return addNetwork(args);
  if (command == "remove-network") return removeNetwork(args);
  if (command == "session") return session(args);
  if (command == "install-path") return installPath(args);
  if (command == "console-user") return consoleUser(args);
  if (command == "console") return console(args);
  if (command == "service") return service(args);
  return usage();
}
