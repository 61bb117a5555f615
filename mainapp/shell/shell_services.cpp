/*
 * Builds the default ShellServices by wrapping core-library calls for keys, settings, records,
 * cloud detection, containers and workers in std::function members, and adds helpers of its own:
 * the cloud-folder table, the Dokan service check and the virtual-disk driver's stop watch and
 * start. The struct is returned by value, so a test can replace any member afterwards. The
 * disk-driver watch lives in one function-local static, so every copy of every ShellServices
 * shares the same pending request.
 */
#include "mainapp/shell/shell_services.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/records/backup_file.h"
#include "core/records/backup_record.h"
#include "core/localbox/box_workers.h"
#include "core/keys/builtin_keys.h"
#include "core/cloud/cloud_detect.h"
#include "core/cloud/cloud_service_names.h"
#include "core/system/console_user_hive.h"
#include "core/cloud/dokan_service.h"
#include "core/cloud/mapping_disk.h"
#include "core/records/otp_record.h"
#include "core/records/pc_settings.h"
#include "core/localbox/safety_box_container.h"
#include "core/keys/sealed_block.h"
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include "mainapp/shell/shell_registry.h"
#include "mainapp/shell/user_mode_pipe.h"
#include "platform/dokan/dokan.h"
#include "platform/services/service_manager.h"
#include "platform/sessions/sessions.h"
#include "platform/text/utf16.h"
#include "platform/vdiskdriver/orphan_volumes.h"

namespace lockvane::shell {
namespace {

// An empty folder, or an id the language table has no service name for, leaves the entry with an
// empty name, which callers read as not found; a found entry counts one folder until the caller
// overrides folderCount.
CloudDetection one(int id, const std::u16string& folder) {
  CloudDetection found;
  WCHAR name[32] = {};
  if (folder.empty() || !GetCloudServiceName(g_language, name, id)) return found;
  found.name = name;
  found.folder = folder;
  found.folderCount = 1;
  return found;
}

// The detector writes into a zeroed buffer of kCloudFolderBufferUnits; a FALSE answer gives an
// empty string, so one() reports nothing.
std::u16string wide(BOOL (*detect)(WCHAR*)) {
  WCHAR folder[kCloudFolderBufferUnits] = {};
  return detect(folder) ? std::u16string(folder) : std::u16string();
}

// Same as wide(), for detectors that write UTF-8; the text is converted to UTF-16 before one()
// sees it.
std::u16string narrow(BOOL (*detect)(char*)) {
  char folder[kCloudFolderBufferUnits] = {};
  return detect(folder) ? text::Utf8ToUtf16(folder) : std::u16string();
}

// When the service's status can be read, it is only started if not running; when the manager, the
// service or the query fails, the service is created from the driver file and started after a
// one-second pause.
void ensureDokanService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager != nullptr ? OpenServiceW(manager, u"DokanDriver", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS status{};
  const bool queried = service != nullptr && QueryServiceStatus(service, &status);
  // Both handles are closed before any start or create, since the Dokan helpers below take none of
  // them.
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  if (queried) {
    if (status.dwCurrentState != SERVICE_RUNNING) StartDokanService();
  } else {
    CreateDokanService(u"C:\\Windows\\System32\\drivers\\dokan.sys");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    StartDokanService();
  }
  // A run of the program that was killed leaves its mapping drive's letter
  // taken; the next one would pick another letter each time.
  DokanReleaseAbandonedDrives();
}

constexpr char16_t kDiskDriverService[] = u"QMVirtualDisk";

// The virtual-disk driver's service, watched for its next stop. The notice
// comes on a thread of the service manager's; closing the handles drops one
// still waiting and waits for one under way.
class DiskDriverWatch {
 public:
  ~DiskDriverWatch() { drop(); }

  // Each call replaces the earlier request: old handles are closed first, and an empty callback
  // leaves no request and returns true. Otherwise the service is opened for status queries and
  // registered for its next stop; if opening or registering fails, everything is dropped again and
  // false comes back.
  bool watch(std::function<void()> stopped) {
    std::lock_guard<std::mutex> guard(m_lock);
    drop();
    if (!stopped) return true;
    m_manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    m_service = m_manager != nullptr ? OpenServiceW(m_manager, kDiskDriverService, SERVICE_QUERY_STATUS) : nullptr;
    m_stopped = std::move(stopped);
    // Reset before each registration because the service manager writes its report into this same
    // structure.
    m_notice = SERVICE_NOTIFYW{};
    m_notice.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    m_notice.pContext = this;
    // The lambda captures nothing, so it converts to the plain function pointer the API needs; it
    // finds the object again through pContext.
    m_notice.pfnNotifyCallback = [](void* parameter) {
      static_cast<DiskDriverWatch*>(static_cast<SERVICE_NOTIFYW*>(parameter)->pContext)->m_stopped();
    };
    if (m_service != nullptr && NotifyServiceStatusChangeW(m_service, SERVICE_NOTIFY_STOPPED, &m_notice) == ERROR_SUCCESS)
      return true;
    drop();
    return false;
  }

 private:
  // Nulling the handles and clearing m_stopped makes a second drop harmless.
  void drop() {
    if (m_service != nullptr) CloseServiceHandle(m_service);
    if (m_manager != nullptr) CloseServiceHandle(m_manager);
    m_service = m_manager = nullptr;
    m_stopped = {};
  }

  std::mutex m_lock;
  SC_HANDLE m_manager = nullptr;
  SC_HANDLE m_service = nullptr;
  // Must stay in place while registered, which is why it is a member and not a local of watch().
  SERVICE_NOTIFYW m_notice{};
  std::function<void()> m_stopped;
};

// A service that is already running counts as started, so repeated calls answer true; a missing
// manager or service, or any other start error, gives false.
bool startDiskDriver() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service =
      manager != nullptr ? OpenServiceW(manager, kDiskDriverService, SERVICE_QUERY_STATUS | SERVICE_START) : nullptr;
  const bool started = service != nullptr && (StartServiceW(service, 0, nullptr) ||
                                              GetLastError() == ERROR_SERVICE_ALREADY_RUNNING);
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  return started;
}

}  // namespace

// Slots 0 to 8 are filled in a fixed order, one per detector, so a slot's index is also the id
// handed to GetCloudServiceName; a slot whose detector finds nothing keeps a default entry with an
// empty name.
CloudDetectionTable DetectCloudSyncFolders() {
  CloudDetectionTable table;
  table[0] = one(0, wide(DetectDropboxFolder));
  table[1] = one(1, narrow(DetectGoogleDriveFolder));
  table[2] = one(2, narrow(DetectOneDriveFolder));
  table[3] = one(3, narrow(DetectSugarSyncFolder));
  table[4] = one(4, wide(DetectBoxFolder));
  {
    WCHAR folder[kCloudFolderBufferUnits] = {};
    // This detector answers with a count rather than a BOOL; any positive count means the buffer
    // holds a folder.
    if (DetectKuaiPanFolder(folder) > 0) table[5] = one(5, folder);
  }
  table[6] = one(6, wide(DetectKanboxFolder));
  {
    int count = 0;
    // This detector allocates its list with new[]; it is freed here after one() has copied it, and
    // its own count replaces the single folder one() assumes.
    WCHAR* list = Detect360CloudFolder(&count);
    if (list != nullptr) {
      table[7] = one(7, list);
      table[7].folderCount = count;
      delete[] list;
    }
  }
  table[8] = one(8, wide(DetectAsusWebStorageFolder));
  return table;
}

ShellServices DefaultShellServices() {
  ShellServices s;
  s.loadPcSettings = [] { return LoadPcSettings(); };
  s.writeDefaultPcSettings = [] { return WriteDefaultPcSettings(); };
  // Always writes the global g_pcSettings record; no copy is handed in.
  s.savePcSettings = [] { return SavePcSettings(&g_pcSettings); };
  s.findBoundKey = [](TokenInfo* out, ReportedKeyList* reported, DWORD* newBackupKey) {
    return FindBoundKey(out, reported, newBackupKey);
  };
  s.verifyTokenPassword = [](const char* typed, const TokenInfo& token) { return VerifyTokenPassword(typed, token); };
  s.findFactoryKey = [](PendlinkContext** out) { return FindFactoryKey(out); };
  s.freeFactoryKey = [](PendlinkContext* context) { FreeFactoryKeyContext(context); };
  s.changeKeyPassword = [](TokenInfo* token, const char* password, const char16_t* hint) {
    return ChangeKeyPassword(token, password, hint);
  };
  s.getTokenMasterKey = [](const TokenInfo& token, BYTE* out) { return GetTokenMasterKey(token, out); };
  // A nonzero read result gives false at once; after a read, the record is wiped whether the build
  // succeeded or not.
  s.tokenFromOtpRecord = [](TokenInfo* out) {
    OtpRecord record;
    if (ReadOtpRecord(&record) != 0) return false;
    const bool built = BuildTokenFromOtpRecord(record, out);
    record.wipe();
    return built;
  };
  // Answers 1 when the record cannot be built, otherwise the write's own result; the record in
  // memory is wiped after writing.
  s.enableOtpRecord = [](const TokenInfo& token) -> DWORD {
    OtpRecord record;
    if (!BuildOtpRecord(token, &record)) return 1;
    const DWORD result = WriteOtpRecord(record);
    record.wipe();
    return result;
  };
  s.deleteOtpRecord = [] { return static_cast<DWORD>(DeleteOtpValue()); };
  // Only exactly 512 sealed bytes are accepted; a wrong size, a failed unseal or a tag other than
  // BACKUP_TAG answers 13, and 0 means *out holds the parsed record. On a tag mismatch *out has
  // still been overwritten. The plain copy is cleansed after parsing so the unsealed bytes do not
  // stay on the stack.
  s.openBackupFile = [](const std::vector<std::uint8_t>& sealed, BackupRecord* out) -> DWORD {
    if (sealed.size() != 512) return 13;
    BYTE plain[512];
    if (!UnsealBlock(BUILTIN_KEY_SEAL, sealed.data(), plain)) return 13;
    *out = BackupRecord::Parse(plain);
    OPENSSL_cleanse(plain, sizeof plain);
    return std::memcmp(out->tag, BACKUP_TAG, sizeof out->tag) == 0 ? 0 : 13;
  };
  s.verifyBackupPassword = [](const BackupRecord& record, const char* password) {
    return VerifyBackupPassword(record, password);
  };
  s.buildTokenFromBackup = [](const BackupRecord& record, TokenInfo* out, const char* password) {
    return BuildTokenFromBackup(record, out, password);
  };
  // Only whether a console user name can be read matters; the name itself is thrown away.
  s.consoleSessionActive = [] {
    std::string user;
    return sessions::ConsoleUserName(&user);
  };
  s.openConsoleUserHive = [] { return OpenConsoleUserHive(); };
  s.detectCloudSyncFolders = [] { return DetectCloudSyncFolders(); };
  s.isMappingDiskListed = [] { return lockvane::cloud::isMappingDiskListed(); };
  s.baiduInstalled = [] {
    // Only the presence of the installDir value under that path is tested.
    return RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Baidu\\BaiduYun", "installDir");
  };
  s.createSafetyBoxImage = [](const char16_t* path, DWORD megabytes, const SafetyBoxTrailer* trailer) {
    return CreateSafetyBoxImage(path, megabytes, trailer);
  };
  s.checkSafetyBoxTrailer = [](const char16_t* path, const TokenInfo* token) {
    return CheckSafetyBoxTrailer(path, token);
  };
  s.startCreateBox = [](BoxJob* job) { return StartCreateBoxThread(job); };
  s.startMountBox = [](BoxJob* job) { return StartMountBoxThread(job); };
  s.startUnmountBox = [](BoxJob* job, int slotDrive, BOOL force, std::shared_ptr<BoxWorker>* started) {
    return StartUnmountBoxThread(job, slotDrive, force, started);
  };
  s.startDeleteBox = [](int driveIndex) { return StartDeleteBoxThread(driveIndex); };
  s.startOpenDrive = [](int item) { return StartOpenDriveThread(item); };
  s.startCloudWorker = [](CloudBoxJob* job) { return StartCloudBoxWorker(job); };
  s.forceUnmountBox = [](char letter, const std::u16string& containerPath) {
    return ForceUnmountBoxNow(letter, containerPath.c_str());
  };
  s.openInUserSession = OpenInUserSession;
  s.sendUserModeMessage = [](std::uint32_t code, const std::u16string& text) {
    // The second argument is always 0 here; only the code and the text vary.
    return SendUserModePipeMessage(code, 0, &text);
  };
  // Unmounts first, then releases the cloud module's hold on the mapping drive.
  s.releaseMappingDisk = [] {
    UnmountMappingDisk();
    lockvane::cloud::releaseMappingDisk();
  };
  s.mappingDriveRemovalAsked = lockvane::cloud::takeMappingDriveRemovalAsked;
  s.ensureDokanService = ensureDokanService;
  s.watchDiskDriver = [](std::function<void()> stopped) {
    // One watch for the whole process, so a new request through any ShellServices drops the
    // previous one.
    static DiskDriverWatch watch;
    return watch.watch(std::move(stopped));
  };
  s.startDiskDriver = startDiskDriver;
  // The restarted driver waits for their last flush before it opens a box.
  s.endOrphanVolumes = [] { return lockvane::vdiskdriver::EndOrphanVolumes(0); };
  return s;
}

}  // namespace lockvane::shell
