#pragma once
// What the mapping file system's files share: resolving a drive path to a
// file below a box folder (mapping_path.cpp), the key state of each open
// file (mapping_file_state.cpp), and the context of one open.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/cloud/mapping_fs.h"
#include "core/cloudfile/cloud_file.h"
#include "platform/hostfs/host_fs.h"
#include "platform/win32/errors.h"

namespace lockvane::cloud::mapping {

using hostfs::BeneathPath;
using hostfs::FileStat;

constexpr LONGLONG kHeader = static_cast<LONGLONG>(kCloudFileHeaderSize);
// The largest content size whose stored size still fits a file offset.
constexpr LONGLONG kMaxContent = INT64_MAX - kHeader;

inline int fail(DWORD error) { return -static_cast<int>(error); }
inline int lastError() {
  const DWORD e = GetLastError();
  return e != 0 ? fail(e) : -1;
}

// One per open file, shared by every open of it: the file key, a lock that
// orders header creation, growth and appends, and the number of opens.
// Once keyed, the file key and its keystream never change, so a reader that
// sees keyed set may use the keystream without the lock.
struct SharedFileState {
  std::mutex lock;
  BYTE fileKey[32] = {};
  cloud::CloudKeystream keystream;
  std::atomic<bool> keyed{false};
  unsigned openCount = 0;
};

struct CloudFileContext {
  int file = -1;
  std::pair<ULONGLONG, ULONGLONG> id{};
  SharedFileState* state = nullptr;
  BeneathPath real;
  bool isDirectory = false;
  bool isRoot = false;     // the drive's synthetic root
  bool isBoxRoot = false;  // a box folder itself
  // Opened for a delete or a move only: those go by the name, so no file is
  // open behind it (file stays -1).
  bool byName = false;
};

// The shared state of the open file `opened` describes, counted once more.
SharedFileState* acquireState(const FileStat& opened, std::pair<ULONGLONG, ULONGLONG>* id);
void releaseState(CloudFileContext* ctx);
// True when no other open shares the file's state.
bool soleOpen(const CloudFileContext* ctx);
// Closes the open's file, gives back its state and frees the context.
void freeContext(DOKAN_FILE_INFO* info);
CloudFileContext* contextOf(const DOKAN_FILE_INFO* info);

// With the state locked: finds the file key. An empty file has no key until
// it is written: forWrite gives it a header first (a new key, or the shared
// one after a truncation). A file whose header is missing or made under
// another box key is refused, so it is never written. sizeSeen, when given,
// gets the stored size found before any header was added (-1 when none was
// found). made: the file's stat when this open made it, which spares a
// look at it until another open has keyed it.
int keyFor(CloudFileContext* ctx, bool forWrite, BYTE key[32], bool* empty, LONGLONG* sizeSeen = nullptr,
           const FileStat* made = nullptr);
// Writes enciphered zeros over content [from, to): a grown file reads back
// zeros. Growth beyond the backing disk's free space fails with
// ERROR_DISK_FULL before anything is written; a cancelled request stops with
// ERROR_OPERATION_ABORTED.
int writeZeros(CloudFileContext* ctx, LONGLONG from, LONGLONG to);
// Puts the stored file back to a size it had before a failed change.
bool restoreSize(CloudFileContext* ctx, ULONGLONG storedSize);

// The extension stored names carry.
std::u16string extension();
bool endsWithNoCase(std::u16string_view name, std::u16string_view ext);

struct Resolved {
  enum Kind { kRoot, kUnmapped, kTooLong, kMapped } kind = kUnmapped;
  std::u16string boxName;
  BeneathPath real;
  bool boxRoot = false;
  bool exists = false;
  FileStat stat;
};

// A drive path as a file below its box's folder; with extensionRule, a file
// not found under its own name is looked for with the extension added.
// expectStored: the caller expects an existing file (an open of one, a
// delete), so its stored name is looked at before the folder's index.
Resolved resolve(const WCHAR* fileName, bool extensionRule, bool expectStored = false);
// The common refusals of a resolved path that must name something in a box.
int refuseUnusable(const Resolved& r);
// The longest name a file or folder made in `folder` may have: the real
// path's limit and the host's name limit (hostLimit, in bytes), each less
// the extension stored names carry.
DWORD componentLimitIn(const BeneathPath& folder, DWORD hostLimit);
// The same for names made in the mapped box folders themselves, the
// smallest of them; false while nothing is mapped.
bool componentLimit(DWORD* limit);

}  // namespace lockvane::cloud::mapping
