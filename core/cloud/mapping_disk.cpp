#include "core/cloud/mapping_disk.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "core/cloudfile/cloud_cipher.h"
#include "core/cloud/mapping_fs.h"
#include "platform/asuser/as_user.h"
#include "platform/dokan/dokan.h"
#include "platform/dokan/mount_folder.h"
#include "platform/drives/host_path.h"
#include "platform/hostfs/host_fs.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "platform/win32/errors.h"

MappingDiskContext* g_mappingDisk = nullptr;
std::mutex g_mappingDiskLock;
std::map<std::u16string, std::u16string> g_cloudMounts;

namespace {

using lockvane::cloud::AesMode;
using lockvane::cloud::MappingDiskView;

// Guards the fields of *g_mappingDisk against the file-system threads that
// read them; taken only for short copies, never while waiting on the drive.
std::shared_mutex g_contextFieldsLock;
std::shared_mutex g_cloudMountsLock;
// Box name -> the folder's host path, resolved once when it is mapped.
std::map<std::u16string, std::u16string> g_cloudMountHosts;

constexpr std::size_t kMaxBoxName = 63;
constexpr std::size_t kMaxFolder = 259;
constexpr auto kMountWait = std::chrono::seconds(10);

// The letters (bit letter - 'A') whose mapping drive this process asked to
// go: that letter going is then no death of the drive.
std::atomic<std::uint32_t> g_removalsAsked{0};

std::uint32_t letterBit(char16_t letter) {
  const char16_t upper = letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - 32) : letter;
  return upper >= u'A' && upper <= u'Z' ? 1u << (upper - u'A') : 0;
}

// Asks the drive on `mountPoint` to go, noted before its letter can go.
BOOL removeMappingDrive(const std::u16string& mountPoint) {
  if (!mountPoint.empty()) g_removalsAsked.fetch_or(letterBit(mountPoint[0]));
  return DokanRemoveMountPoint(mountPoint.c_str());
}

// The mount-key wrap key: drawn once per process; the wrapped key never
// leaves the process, so nothing needs it later. Null while no generator
// could give one: there is no stand-in key, the mount fails instead.
const BYTE* wrapKey() {
  static BYTE key[32];
  static bool drawn = false;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (!drawn) drawn = lockvane::cloud::randomBytes(key, sizeof key);
  return drawn ? key : nullptr;
}

std::u16string fieldText(const WCHAR* field, std::size_t units) {
  return std::u16string(field, lockvane::text::U16Length(field, units));
}

void setField(WCHAR* field, std::size_t units, std::u16string_view value, std::u16string_view fallback) {
  std::memset(field, 0, units * sizeof(WCHAR));
  lockvane::text::U16CopyToField(field, units, value.empty() ? fallback : value);
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Box folders may be given on a drive letter ("D:\\Dropbox\\...") or as host paths.
bool hostFolderOf(const std::u16string& folder, std::u16string* host) {
  const bool windowsForm = (folder.size() >= 2 && folder[1] == u':') || (folder.size() >= 2 && isSeparator(folder[0]) && isSeparator(folder[1]));
  if (!windowsForm) {
    *host = folder;
    return true;
  }
  std::string path;
  if (!lockvane::drives::ToHostPath(std::u16string_view(folder), &path)) return false;
  *host = lockvane::text::Utf8ToUtf16(path);
  return true;
}

}  // namespace

int SetupMappingDisk(const MappingDiskOptions* options, const BYTE boxKey[32]) {
  constexpr int kBadArgument = lockvane::cloud::kErrBadArgument;
  constexpr int kErrRandom = 5001;  // QMCRYPT_ERR_OPENSSL: the generator failed
  if (options == nullptr || boxKey == nullptr || g_mappingDisk == nullptr) return kBadArgument;
  const WCHAR letter = options->mountPoint[0];
  const bool isLetter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  if (!isLetter || options->mountPoint[1] != u':') return kBadArgument;

  std::u16string extension = fieldText(options->extension, 8);
  if (extension.empty()) extension = u".LVCFS";
  if (extension[0] != u'.') extension.insert(extension.begin(), u'.');
  if (extension.size() > 7) return kBadArgument;

  std::unique_lock<std::shared_mutex> lock(g_contextFieldsLock);
  MappingDiskOptions& o = g_mappingDisk->options;
  std::memset(&o, 0, sizeof o);
  o.mountPoint[0] = letter >= u'a' ? static_cast<WCHAR>(letter - u'a' + u'A') : letter;
  o.mountPoint[1] = u':';
  setField(o.label, 32, fieldText(options->label, 32), u"QMMappingDisk");
  setField(o.fileSystemName, 32, fieldText(options->fileSystemName, 32), u"QMFS");
  o.volumeSerial = options->volumeSerial != 0 ? options->volumeSerial : 0xA43C1E53;
  o.sizeMB = options->sizeMB != 0 ? options->sizeMB : 20480;
  setField(o.extension, 8, extension, u".LVCFS");
  // Without a wrapped key the drive has no key at all: it stays
  // uninitialised rather than serve files under a stale or zero one.
  if (!WrapMountKey(g_mappingDisk, boxKey)) {
    g_mappingDisk->initialised = 0;
    OPENSSL_cleanse(g_mappingDisk->wrappedBoxKey, sizeof g_mappingDisk->wrappedBoxKey);
    return kErrRandom;
  }
  g_mappingDisk->initialised = 1;
  return 0;
}

bool WrapMountKey(MappingDiskContext* context, const BYTE boxKey[32]) {
  if (context == nullptr || boxKey == nullptr) return false;
  const BYTE* key = wrapKey();
  BYTE plain[64];
  if (key == nullptr || !lockvane::cloud::randomBytes(plain, 32)) return false;
  std::memcpy(plain + 32, boxKey, 32);
  BYTE wrapped[64];
  const bool ok = lockvane::cloud::aes256(true, AesMode::kCbcZeroIv, key, plain, sizeof plain, wrapped) == 0;
  if (ok) std::memcpy(context->wrappedBoxKey, wrapped, sizeof wrapped);
  OPENSSL_cleanse(plain, sizeof plain);
  OPENSSL_cleanse(wrapped, sizeof wrapped);
  return ok;
}

BOOL UnwrapMountKey(const MappingDiskContext* context, BYTE boxKey[32]) {
  if (boxKey == nullptr) return FALSE;
  std::memset(boxKey, 0, 32);
  if (context == nullptr || context->initialised == 0) return FALSE;
  const BYTE* key = wrapKey();
  if (key == nullptr) return FALSE;
  BYTE plain[64];
  const bool ok = lockvane::cloud::aes256(false, AesMode::kCbcZeroIv, key, context->wrappedBoxKey,
                                          sizeof plain, plain) == 0;
  if (ok) std::memcpy(boxKey, plain + 32, 32);
  OPENSSL_cleanse(plain, sizeof plain);
  return ok ? TRUE : FALSE;
}

namespace {

// Maps the box as AddFolderMapping says, served as `person`: ERROR_SUCCESS,
// ERROR_INVALID_OWNER when the box folder or its sync folder is not the
// person's, another error when it is not mapped for any other reason.
DWORD addFolderMappingAs(const WCHAR* name, const WCHAR* folder, const lockvane::asuser::Account& person) {
  if (name == nullptr || folder == nullptr) return ERROR_INVALID_PARAMETER;
  const std::u16string box(name, lockvane::text::U16Length(name, kMaxBoxName + 1));
  if (box.empty() || box.size() > kMaxBoxName || box == u"." || box == u"..") return ERROR_INVALID_NAME;
  for (char16_t c : box)
    if (isSeparator(c)) return ERROR_INVALID_NAME;
  std::u16string path(folder, lockvane::text::U16Length(folder, kMaxFolder + 2));
  while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  std::u16string host;
  if (path.empty() || path.size() > kMaxFolder || !hostFolderOf(path, &host)) return ERROR_PATH_NOT_FOUND;
  // A folder on a drive this process serves would have the drive wait on itself.
  const std::u16string served = lockvane::text::Utf8ToUtf16(lockvane::dokan::mountFolderParent()) + u"/";
  if (host.compare(0, served.size(), served) == 0) return ERROR_ACCESS_DENIED;
  // A missing box folder, a link, one that is not the person's or one on a
  // mount is not served: writes through the drive would land elsewhere, or
  // be shown as someone else's. Looked at before the map is locked: the
  // drive's calls never wait on it.
  if (!lockvane::hostfs::holdFolder(host, person)) {
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_OWNER ? ERROR_INVALID_OWNER : ERROR_PATH_NOT_FOUND;
  }
  std::unique_lock<std::shared_mutex> lock(g_cloudMountsLock);
  if (g_cloudMounts.count(box) != 0) {  // an existing name keeps its folder
    const bool same = g_cloudMounts[box] == path;
    lock.unlock();
    lockvane::hostfs::forgetFolder(host);
    return same ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
  }
  g_cloudMounts.emplace(box, path);
  g_cloudMountHosts[box] = host;
  return ERROR_SUCCESS;
}

}  // namespace

void AddFolderMapping(const WCHAR* name, const WCHAR* folder) {
  addFolderMappingAs(name, folder, lockvane::cloud::servingAccount());
}

void RemoveFolderMapping(const WCHAR* name) {
  if (name == nullptr) return;
  const std::u16string box(name, lockvane::text::U16Length(name, kMaxBoxName + 1));
  std::unique_lock<std::shared_mutex> lock(g_cloudMountsLock);
  auto it = g_cloudMounts.find(box);
  if (it == g_cloudMounts.end()) return;
  MappingDiskView view;
  if (lockvane::cloud::mappingDiskView(&view)) {
    const std::u16string under = view.mountPoint + u"\\" + box;
    CloseExplorerWindowsUnder(under.c_str());
  }
  g_cloudMounts.erase(it);
  if (auto host = g_cloudMountHosts.find(box); host != g_cloudMountHosts.end()) {
    lockvane::hostfs::forgetFolder(host->second);
    g_cloudMountHosts.erase(host);
  }
}

std::u16string LookupMappedFolder(std::u16string_view name) {
  std::shared_lock<std::shared_mutex> lock(g_cloudMountsLock);
  auto it = g_cloudMounts.find(std::u16string(name));
  return it == g_cloudMounts.end() ? std::u16string() : it->second;
}

std::vector<std::u16string> MappingNamesSnapshot() {
  std::shared_lock<std::shared_mutex> lock(g_cloudMountsLock);
  std::vector<std::u16string> names;
  for (const auto& entry : g_cloudMounts) names.push_back(entry.first);
  return names;
}

bool HasFolderMappings() {
  std::shared_lock<std::shared_mutex> lock(g_cloudMountsLock);
  return !g_cloudMounts.empty();
}

int UnmountMappingDisk() {
  MappingDiskView view;
  const bool haveView = lockvane::cloud::mappingDiskView(&view);
  {
    std::unique_lock<std::shared_mutex> lock(g_cloudMountsLock);
    if (!g_cloudMounts.empty()) {
      if (haveView) CloseExplorerWindowsUnder(view.mountPoint.c_str());
      g_cloudMounts.clear();
      for (const auto& entry : g_cloudMountHosts) lockvane::hostfs::forgetFolder(entry.second);
      g_cloudMountHosts.clear();
    }
  }
  if (!haveView || !lockvane::cloud::isMappingDiskListed()) return -1;
  return removeMappingDrive(view.mountPoint);
}

void MappingDiskThread() {
  MappingDiskView view;
  int result = DOKAN_ERROR;
  if (lockvane::cloud::mappingDiskView(&view)) {
    auto* options = new DOKAN_OPTIONS{};
    auto* operations = new DOKAN_OPERATIONS(MappingFsOperations());
    options->Version = DOKAN_VERSION;
    options->ThreadCount = 0;
    options->Options = DOKAN_OPTION_KEEP_ALIVE | DOKAN_OPTION_REMOVABLE;
    options->GlobalContext = 0;
    options->MountPoint = view.mountPoint.c_str();
    result = DokanMain(options, operations);
    delete operations;
    delete options;
  }
  const char* said = nullptr;
  switch (result) {
    case DOKAN_SUCCESS: said = "Success"; break;
    case DOKAN_ERROR: said = "Error"; break;
    case DOKAN_DRIVE_LETTER_ERROR: said = "Bad Drive letter"; break;
    case DOKAN_DRIVER_INSTALL_ERROR: said = "Can't install driver"; break;
    case DOKAN_START_ERROR: said = "Driver something wrong"; break;
    case DOKAN_MOUNT_ERROR: said = "Can't assign a drive letter"; break;
    case DOKAN_MOUNT_POINT_ERROR: said = "Mount point error"; break;
    default: break;
  }
  if (said != nullptr)
    lockvane::trace::Printf("%s\n", said);
  else
    lockvane::trace::Printf("Unknown error: %d\n", result);
}

void CloseExplorerWindowsUnder(const WCHAR*) {}

namespace lockvane::cloud {

std::u16string lookupMappedHostFolder(std::u16string_view name) {
  std::shared_lock<std::shared_mutex> lock(g_cloudMountsLock);
  auto it = g_cloudMountHosts.find(std::u16string(name));
  return it == g_cloudMountHosts.end() ? std::u16string() : it->second;
}

bool mappingDiskView(MappingDiskView* view) {
  std::shared_lock<std::shared_mutex> lock(g_contextFieldsLock);
  const MappingDiskContext* c = g_mappingDisk;
  if (c == nullptr || c->initialised == 0) return false;
  view->mountPoint = fieldText(c->options.mountPoint, 3);
  view->label = fieldText(c->options.label, 32);
  view->fileSystemName = fieldText(c->options.fileSystemName, 32);
  view->extension = fieldText(c->options.extension, 8);
  view->volumeSerial = c->options.volumeSerial;
  view->sizeMB = c->options.sizeMB;
  return true;
}

bool mappingDiskExtension(std::u16string* extension) {
  std::shared_lock<std::shared_mutex> lock(g_contextFieldsLock);
  const MappingDiskContext* c = g_mappingDisk;
  if (c == nullptr || c->initialised == 0) return false;
  *extension = fieldText(c->options.extension, 8);
  return true;
}

DWORD mappingDiskSerial() {
  std::shared_lock<std::shared_mutex> lock(g_contextFieldsLock);
  const MappingDiskContext* c = g_mappingDisk;
  return c != nullptr && c->initialised != 0 ? c->options.volumeSerial : 0;
}

bool mappingDiskBoxKey(BYTE boxKey[32]) {
  std::shared_lock<std::shared_mutex> lock(g_contextFieldsLock);
  return UnwrapMountKey(g_mappingDisk, boxKey) == TRUE;
}

bool isMappingDiskListed() {
  MappingDiskView view;
  if (!mappingDiskView(&view)) return false;
  DOKAN_CONTROL control{};
  control.Type = DOKAN_CONTROL_LIST;
  for (control.Option = 0; DokanMountControl(&control) && control.Status == 1; ++control.Option) {
    const std::u16string_view listed(control.MountPoint, text::U16Length(control.MountPoint, MAX_PATH));
    if (text::U16EqualsNoCase(listed, view.mountPoint)) return true;
  }
  return false;
}

bool mappingDiskKeyMatches(const BYTE boxKey[32]) {
  BYTE mounted[32];
  const bool ok = boxKey != nullptr && mappingDiskBoxKey(mounted) && CRYPTO_memcmp(mounted, boxKey, 32) == 0;
  OPENSSL_cleanse(mounted, sizeof mounted);
  return ok;
}

namespace {

// Ends the drive's thread in whatever state it is (starting, serving, or
// gone already) and joins it: the drive is removed until the thread ends.
void stopMappingDiskThread(MappingDiskContext* c) {
  if (!c->diskThread.joinable()) return;
  const std::u16string mountPoint = fieldText(c->options.mountPoint, 3);
  while (c->diskThreadRunning.load()) {
    removeMappingDrive(mountPoint);
    for (int i = 0; i < 20 && c->diskThreadRunning.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c->diskThread.join();
}

}  // namespace

bool startMappingDiskThread() {
  MappingDiskContext* c = g_mappingDisk;
  if (c == nullptr || c->initialised == 0) return false;
  if (c->diskThread.joinable()) {
    if (c->diskThreadRunning.load() && isMappingDiskListed()) return true;
    stopMappingDiskThread(c);
  }
  // A removal asked of an earlier drive on this letter is over.
  g_removalsAsked.fetch_and(~letterBit(c->options.mountPoint[0]));
  c->diskThreadRunning = true;
  c->diskThread = std::thread([c] {
    MappingDiskThread();
    c->diskThreadRunning = false;
  });
  // Only this process's own drive is listed, and only once it is mounted:
  // a mount left by a server that died does not count.
  const auto deadline = std::chrono::steady_clock::now() + kMountWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (isMappingDiskListed()) return true;
    if (!c->diskThreadRunning.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A drive that comes up after the wait would serve a mount reported failed.
  stopMappingDiskThread(c);
  return false;
}

void releaseMappingDisk() {
  MappingDiskContext* c = g_mappingDisk;
  if (c == nullptr) return;
  // The file-system threads read the context until DokanMain has returned.
  stopMappingDiskThread(c);
  std::unique_lock<std::shared_mutex> lock(g_contextFieldsLock);
  OPENSSL_cleanse(c->wrappedBoxKey, sizeof c->wrappedBoxKey);
  g_mappingDisk = nullptr;
  delete c;
}

bool takeMappingDriveRemovalAsked(char letter) {
  const std::uint32_t bit = letterBit(static_cast<char16_t>(letter));
  return bit != 0 && (g_removalsAsked.fetch_and(~bit) & bit) != 0;
}

asuser::Account servingAccount() {
  asuser::Account console;
  return asuser::ConsoleAccount(&console) ? console : asuser::ProgramAccount();
}

namespace {

// Whether the drive shows what it holds as `person`'s.
bool driveShownAs(const asuser::Account& person) {
  MappingDiskView view;
  uid_t owner = 0;
  return mappingDiskView(&view) && !view.mountPoint.empty() &&
         dokan::driveOwner(static_cast<char>(view.mountPoint[0]), &owner) && owner == person.uid;
}

}  // namespace

DWORD mountBoxFolder(const MappingDiskOptions& options, const BYTE boxKey[32], std::u16string_view boxName,
                     std::u16string_view folder) {
  if (boxKey == nullptr || boxName.empty() || folder.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_mappingDiskLock);
  if (DokanDriverVersion() == 0) return ERROR_NOT_READY;
  if (g_mappingDisk == nullptr) g_mappingDisk = new MappingDiskContext{};

  const std::u16string name(boxName);
  std::u16string path(folder);
  while (path.size() > 1 && isSeparator(path.back())) path.pop_back();
  // The drive shows everything as the console user's, who alone (with root)
  // may use it: it serves only that person's own boxes, with their rights.
  const asuser::Account person = servingAccount();

  if (g_mappingDisk->initialised != 0 && isMappingDiskListed()) {
    // One drive serves one box key; a box of another key is not served under it.
    if (!mappingDiskKeyMatches(boxKey)) return ERROR_ACCESS_DENIED;
    // Nor a box of another person than the one the drive was set up for.
    if (!driveShownAs(person)) return ERROR_INVALID_OWNER;
    const DWORD mapped = addFolderMappingAs(name.c_str(), path.c_str(), person);
    if (mapped != ERROR_SUCCESS) return mapped == ERROR_INVALID_OWNER ? mapped : ERROR_PATH_NOT_FOUND;
    return LookupMappedFolder(name) == path ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
  }

  if (options.mountPoint[0] == 0) return ERROR_INVALID_DRIVE;
  // Set the drive up (again): a thread whose drive is not listed is ended first.
  stopMappingDiskThread(g_mappingDisk);
  if (g_mappingDisk->initialised != 0 && !mappingDiskKeyMatches(boxKey)) {
    std::unique_lock<std::shared_mutex> lock(g_cloudMountsLock);
    g_cloudMounts.clear();
    for (const auto& entry : g_cloudMountHosts) lockvane::hostfs::forgetFolder(entry.second);
    g_cloudMountHosts.clear();
  }
  if (SetupMappingDisk(&options, boxKey) != 0) return ERROR_INVALID_PARAMETER;
  const DWORD mapped = addFolderMappingAs(name.c_str(), path.c_str(), person);
  if (mapped == ERROR_INVALID_OWNER) return mapped;
  if (mapped != ERROR_SUCCESS || LookupMappedFolder(name) != path) return ERROR_PATH_NOT_FOUND;
  if (!startMappingDiskThread()) {
    RemoveFolderMapping(name.c_str());
    return ERROR_NOT_READY;
  }
  // The drive took the console user as it mounted: another may have come
  // since the folders were looked at.
  if (!driveShownAs(person)) {
    UnmountMappingDisk();
    stopMappingDiskThread(g_mappingDisk);
    return ERROR_INVALID_OWNER;
  }
  return ERROR_SUCCESS;
}

DWORD unmountBoxFolder(std::u16string_view boxName) {
  std::lock_guard<std::mutex> guard(g_mappingDiskLock);
  if (g_mappingDisk == nullptr) return ERROR_NOT_READY;
  if (DokanDriverVersion() == 0) return ERROR_NOT_READY;
  const std::u16string name(boxName);
  RemoveFolderMapping(name.c_str());
  if (!HasFolderMappings()) {
    UnmountMappingDisk();
    releaseMappingDisk();
  }
  return ERROR_SUCCESS;
}

}  // namespace lockvane::cloud
