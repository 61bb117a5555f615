#pragma once
// The mapping disk: one drive letter that shows every opened cloud safety box
// as a folder of its root, each backed by the box's real folder in a sync
// folder. This file holds the drive's context, the folder mappings and the
// thread that serves the drive.
//
// Locking: a cloud worker holds g_mappingDiskLock across its whole mount or
// unmount sequence (test or create the context, set it up, map the folder,
// start the thread; or remove the mapping, unmount, release). The folder map
// has its own reader/writer lock inside these functions, and the file-system
// operations never take g_mappingDiskLock, so unmounting under it cannot
// wait on an operation that waits for it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/asuser/as_user.h"
#include "platform/win32/types.h"

struct MappingDiskOptions {
  WCHAR mountPoint[3];       // letter, ':', 0
  WCHAR label[32];           // empty = "QMMappingDisk"
  WCHAR fileSystemName[32];  // empty = "QMFS"
  DWORD volumeSerial;        // 0 = 0xA43C1E53
  DWORD sizeMB;              // 0 = 20480
  WCHAR extension[8];        // empty = ".LVCFS"; the dot is added when missing
};

struct MappingDiskContext {
  MappingDiskOptions options;
  BYTE initialised;
  BYTE wrappedBoxKey[64];
  // The thread that runs DokanMain; joined before the context is freed.
  std::thread diskThread;
  std::atomic<bool> diskThreadRunning;
};

// At most one context; NULL while none exists.
extern MappingDiskContext* g_mappingDisk;
extern std::mutex g_mappingDiskLock;

// Box name -> real folder (no trailing separator). Exact, case-sensitive keys
// in code-unit order. Use the functions below, which take its lock.
extern std::map<std::u16string, std::u16string> g_cloudMounts;

// 0, or 5005 for a NULL key or a mount point that is not a letter and a colon,
// or 5001 when no random bytes could be drawn for the key wrap (the context
// is then left uninitialised and holds no key).
int SetupMappingDisk(const MappingDiskOptions* options, const BYTE boxKey[32]);

// Keeps the box key in the context only wrapped under a per-process key.
// False, with the context's field untouched, when random bytes or the
// cipher fail.
[[nodiscard]] bool WrapMountKey(MappingDiskContext* context, const BYTE boxKey[32]);
// FALSE (and 32 zero bytes) when the context holds no usable wrapped key.
BOOL UnwrapMountKey(const MappingDiskContext* context, BYTE boxKey[32]);

// Adds name -> folder when the name is new and the folder exists, a real
// folder of the serving account's own in a sync folder of theirs (see
// servingAccount); a trailing separator is dropped. Names longer than 63
// characters or folders longer than 259 are not mapped.
void AddFolderMapping(const WCHAR* name, const WCHAR* folder);
void RemoveFolderMapping(const WCHAR* name);
// The mapped folder, or an empty text when the name is not mapped. A copy:
// the entry may go away as soon as the lock is released.
std::u16string LookupMappedFolder(std::u16string_view name);
// Names in map order (the root listing).
std::vector<std::u16string> MappingNamesSnapshot();
bool HasFolderMappings();

// Removes every mapping and the drive (0, or -1 when Dokan does not list the
// mount point, or DokanRemoveMountPoint's failure). Does not free the context.
int UnmountMappingDisk();

// Runs DokanMain for g_mappingDisk and traces its result.
void MappingDiskThread();

// Closes shell windows showing a folder under path. There is no shell here:
// this does nothing.
void CloseExplorerWindowsUnder(const WCHAR* path);

namespace lockvane::cloud {

// The host path of a mapped box folder (the file system works on these).
std::u16string lookupMappedHostFolder(std::u16string_view name);

// The mount-list search for the context's mount point.
bool isMappingDiskListed();

// What the file-system operations read of the context, copied under its
// lock; false when there is no initialised context.
struct MappingDiskView {
  std::u16string mountPoint;
  std::u16string label;
  std::u16string fileSystemName;
  std::u16string extension;
  DWORD volumeSerial = 0;
  DWORD sizeMB = 0;
};
bool mappingDiskView(MappingDiskView* view);
// The parts of the view that file operations ask for on every call, without
// copying the rest: the extension stored names carry (false, and nothing
// written, without a context) and the volume serial (0 without one).
bool mappingDiskExtension(std::u16string* extension);
DWORD mappingDiskSerial();
// The box key of the mounted drive; false (and zeros) without one.
bool mappingDiskBoxKey(BYTE boxKey[32]);

// TRUE when the given key is the one the mapping disk was set up with.
bool mappingDiskKeyMatches(const BYTE boxKey[32]);

// Starts MappingDiskThread (joining a previous, ended one first) and waits
// until the drive is listed; false when the thread ended or the wait ran out.
bool startMappingDiskThread();

// Joins the thread (the drive must be unmounted first), wipes the wrapped key
// and frees the context. Caller holds g_mappingDiskLock.
void releaseMappingDisk();

// True once for a letter whose mapping drive this process asked to go (and
// had not started again since): its letter going is then no death of the
// drive.
bool takeMappingDriveRemovalAsked(char letter);

// The account whose boxes the drive serves, with whose rights, and as whose
// it shows them: the console user's (the program's own when nobody is at
// the console).
asuser::Account servingAccount();

// The whole mount sequence for one box, under g_mappingDiskLock: create and
// set up the context when there is none or its drive is gone, refuse a box
// key that differs from the mounted drive's (ERROR_ACCESS_DENIED), map the
// folder and start the drive. ERROR_SUCCESS only when the drive is mounted
// and the folder mapped; ERROR_INVALID_DRIVE when the drive has to be set up
// and the options name no letter for it (none was free); ERROR_INVALID_OWNER
// when the box folder or its sync folder is not the serving account's, or
// the drive is up for another account.
DWORD mountBoxFolder(const MappingDiskOptions& options, const BYTE boxKey[32],
                     std::u16string_view boxName, std::u16string_view folder);

// Removes the box's mapping; when none is left, unmounts the drive and
// releases the context. ERROR_NOT_READY when there is no context.
DWORD unmountBoxFolder(std::u16string_view boxName);

}  // namespace lockvane::cloud
