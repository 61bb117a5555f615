#pragma once
// What a sync folder (or the box folder in it) is, as the person at the
// console sees it. Sync folders are the person's: a link, another account's
// folder or a file system that never answers may stand there. Each look is
// made with the person's rights, follows no link and is given up after the
// caller's wait; a look that did not end goes on alone on a thread of its own
// (never joined), and while it is still out the folder is answered as not
// answering at once, so a stuck folder costs a caller its wait only once.
#include <cstdint>
#include <string_view>

namespace lockvane::core {

enum class SyncFolderState {
  kOk,            // a real folder of the person's own, which they may read, write and enter
  kMissing,       // nothing there, or no folder
  kLink,          // a link there or on the way to it
  kNotPersons,    // a folder of another account's
  kNoPermission,  // the person's, but they may not read, write or enter it (or reach it)
  kNotAnswering,  // the look did not end in time (or could not be made)
};

struct SyncFolderLook {
  SyncFolderState state = SyncFolderState::kNotAnswering;
  // The space of the file system that holds it, for a folder that is kOk.
  bool spaceKnown = false;
  std::uint64_t available = 0;
  std::uint64_t total = 0;
};

// For the drive refresh and the console's panel, which answer windows and
// keys: a folder that does not answer at once is left for the next time.
constexpr int kSyncLookRefreshWaitMs = 100;
// For a command the person gave (open, create, delete), which must say why
// within a second.
constexpr int kSyncLookCommandWaitMs = 600;

// Looks at `folder` (a drive path or a host path), waiting at most `waitMs`
// from when the look began: a caller that finds a look of the same folder
// under way shares it, and one that finds it out longer than its own wait
// gets kNotAnswering without waiting.
SyncFolderLook LookAtSyncFolder(std::u16string_view folder, int waitMs);

// How many looks are out now (given up on by every caller or not).
int SyncFolderLooksOut();

}  // namespace lockvane::core
