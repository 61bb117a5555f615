// lvmachine: manages the simulated machine the way hardware and Windows
// would: drive letters for folders and disks, key images, plugging keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/disks/device.h"
#include "platform/disks/plug.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/keydisk/key_image.h"
#include "tools/lvmachine/factory_token.h"
#include "platform/registry/registry.h"
#include "platform/sessions/sessions.h"
#include "platform/win32/errors.h"

using namespace lockvane;

namespace {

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
    "The machine folder is $LOCKVANE_MACHINE.\n";

int fail(const std::string& what) {
  std::fprintf(stderr, "lvmachine: %s (error %u)\n", what.c_str(), GetLastError());
  return 1;
}

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Options that take no value.
bool isFlag(const std::string& name) {
  return name == "--no-sparse" || name == "--fixed" || name == "--not-usb" || name == "--unplugged" ||
         name == "--blank";
}

bool parse(int argc, char** argv, Args* args) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (isFlag(a)) {
        args->options[a] = "1";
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

bool letterOf(const std::string& text, char* letter) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c < 'A' || c > 'Z') return false;
  *letter = c;
  return true;
}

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

int list() {
  std::printf("Drives:\n");
  for (const auto& d : drives::ListDrives()) {
    std::printf("  %c:  %-9s  %-6s  \"%s\"  serial %08X  target %s", d.letter, typeName(d.type),
                d.fileSystem.empty() ? "RAW" : d.fileSystem.c_str(), d.label.c_str(), d.serial, d.target.c_str());
    if (!d.hostFolder.empty()) std::printf("  folder %s", d.hostFolder.c_str());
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
  return 0;
}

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
  d.serial = static_cast<DWORD>(std::strtoul(a.get("--serial", "0").c_str(), nullptr, 16));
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

int createKey(const Args& a) {
  if (a.positional.size() != 1) return usage();
  keydisk::KeyImageOptions o;
  o.path = std::filesystem::absolute(a.positional[0]).string();
  o.sizeMiB = std::strtoull(a.get("--size", "128").c_str(), nullptr, 10);
  o.hiddenMiB = static_cast<DWORD>(std::strtoul(a.get("--hidden", "1").c_str(), nullptr, 10));
  o.secondMiB = static_cast<DWORD>(std::strtoul(a.get("--second", "0").c_str(), nullptr, 10));
  if (a.has("--second-key") && !parseHex(a.get("--second-key"), &o.secondKey)) return usage();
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
  if (o.leavePlugged) {
    std::printf("%c: disk %d serial %s\n", key.letter, key.disk, key.serial.c_str());
  } else {
    std::printf("serial %s\n", key.serial.c_str());
  }
  return 0;
}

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
  if (user.empty()) sessions::ConsoleUserName(&user);
  return user;
}

std::string networkKey(const std::string& user, char letter) {
  return user + "\\Network\\" + std::string(1, letter);
}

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
    d.target = "\\Device\\LanmanRedirector\\;" + std::string(1, letter) + ":0" + a.positional[1].substr(1);
    d.hostFolder = std::filesystem::absolute(a.get("--connected")).lexically_normal().string();
    if (!drives::PutDrive(d)) return fail("cannot connect the network letter");
  }
  return 0;
}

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

}  // namespace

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
  return usage();
}
