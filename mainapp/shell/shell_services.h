#pragma once
// The key, settings, cloud and worker calls the shell makes, gathered so a
// test can replace them one by one. The defaults call the core library.
#include <array>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "core/records/backup_record.h"
#include "core/localbox/box_job.h"
#include "core/localbox/drive_job_slots.h"
#include "core/cloud/cloud_box_worker.h"
#include "core/localbox/safety_box_trailer.h"
#include "core/keys/token_info.h"
#include "core/records/token_store.h"
#include "platform/pendlink/pendlink.h"
#include "platform/registry/registry.h"
#include "mainapp/shell/run_beside.h"

namespace lockvane::shell {

// One detected cloud service (DetectCloudSyncFolders).
struct CloudDetection {
  std::u16string name;    // empty: not found
  std::u16string folder;  // one path, or several each followed by '|'
  int folderCount = 0;
};
using CloudDetectionTable = std::array<CloudDetection, 9>;

// Asks every cloud-drive detector where its client syncs.
CloudDetectionTable DetectCloudSyncFolders();

struct ShellServices {
  // Settings: LoadPcSettings (fills g_settingsFlags and its siblings) and
  // the default record.
  std::function<DWORD()> loadPcSettings;
  std::function<DWORD()> writeDefaultPcSettings;
  std::function<DWORD()> savePcSettings;
  // Keys.
  // These three answer 1 on success (the key library's convention).
  std::function<int(TokenInfo*, ReportedKeyList*, DWORD* newBackupKey)> findBoundKey;
  std::function<bool(const char* typed, const TokenInfo&)> verifyTokenPassword;
  std::function<bool(PendlinkContext**)> findFactoryKey;
  std::function<void(PendlinkContext*)> freeFactoryKey;
  std::function<int(TokenInfo*, const char* password, const char16_t* hint)> changeKeyPassword;
  std::function<int(const TokenInfo&, BYTE* out32)> getTokenMasterKey;
  // Phone unlock: reads the record and builds the token; false on failure.
  std::function<bool(TokenInfo*)> tokenFromOtpRecord;
  std::function<DWORD(const TokenInfo&)> enableOtpRecord;  // build and write
  std::function<DWORD()> deleteOtpRecord;
  // Backup files (code 9): the sealed 512 bytes to a record; 0 on success.
  std::function<DWORD(const std::vector<std::uint8_t>& sealed, BackupRecord*)> openBackupFile;
  // The backup's password check and its token (1 when built).
  std::function<bool(const BackupRecord&, const char* password)> verifyBackupPassword;
  std::function<int(const BackupRecord&, TokenInfo*, const char* password)> buildTokenFromBackup;
  // The console session is active (tray icon rule).
  std::function<bool()> consoleSessionActive;
  std::function<HKEY()> openConsoleUserHive;
  // Cloud.
  std::function<CloudDetectionTable()> detectCloudSyncFolders;
  std::function<bool()> isMappingDiskListed;
  // The Baidu client is installed (its registry path exists).
  std::function<bool()> baiduInstalled;
  // Containers.
  std::function<DWORD(const char16_t* path, DWORD megabytes, const SafetyBoxTrailer* trailer)> createSafetyBoxImage;
  std::function<BOOL(const char16_t* path, const TokenInfo* token)> checkSafetyBoxTrailer;
  // Workers: each takes its job in every case; TRUE when started.
  std::function<BOOL(BoxJob*)> startCreateBox;
  std::function<BOOL(BoxJob*)> startMountBox;
  std::function<BOOL(BoxJob*, int slotDrive, BOOL force, std::shared_ptr<BoxWorker>* started)> startUnmountBox;
  std::function<BOOL(int driveIndex)> startDeleteBox;
  std::function<BOOL(int item)> startOpenDrive;
  std::function<BOOL(CloudBoxJob*)> startCloudWorker;
  // The key pull's lock: one forced unmount on the caller's thread.
  std::function<BOOL(char letter, const std::u16string& containerPath)> forceUnmountBox;
  // Explorer on the user's desktop (ShellExecute "open"), at the host folder
  // of a drive path.
  std::function<BOOL(const std::u16string& path)> openInUserSession;
  // The user-mode pipe (code 15 and the like).
  std::function<BOOL(std::uint32_t code, const std::u16string& text)> sendUserModeMessage;
  // The mapping drive: unmount and release everything of it.
  std::function<void()> releaseMappingDisk;
  // True once after this process asked the mapping drive on `letter` to go.
  std::function<bool(char letter)> mappingDriveRemovalAsked;
  // Makes sure the Dokan driver service exists and runs.
  std::function<void()> ensureDokanService;
  // Asks once to be told (on any thread) when the virtual-disk driver's
  // service stops, at once when it does not run; an empty function drops
  // the request. False when it cannot be watched (it is not installed).
  std::function<bool(std::function<void()> stopped)> watchDiskDriver;
  // Starts the virtual-disk driver's service; false when it could not.
  std::function<bool()> startDiskDriver;
  // Ends at once the box volumes a virtual-disk driver left when it ended
  // (every handle on them fails) while no driver runs; true when there were
  // any. Quick while the driver runs.
  std::function<bool()> endOrphanVolumes;
  // Writes a backup of the token at once, without asking (change password);
  // the disk's part through `beside`.
  std::function<void(const TokenInfo&, const RunBeside& beside)> exportBackupSilently;
};

ShellServices DefaultShellServices();

}  // namespace lockvane::shell
