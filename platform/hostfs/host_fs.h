#pragma once
// Files of the host below a given folder. Every path is resolved inside its
// folder: a link that leads out of it, or "..", fails with
// ERROR_ACCESS_DENIED instead of being followed. Failures return false (or
// -1) and set the thread's last error to the Win32 number.
#include <string>
#include <vector>

#include "platform/asuser/as_user.h"
#include "platform/win32/file_types.h"
#include "platform/win32/types.h"

namespace lockvane::hostfs {

// root: the folder (UTF-16 host path); rel: the part below it, "\" or "/"
// separated, empty for the folder itself.
struct BeneathPath {
  std::u16string root;
  std::u16string rel;
};

struct FileStat {
  bool isDirectory = false;
  ULONGLONG size = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  DWORD attributes = 0;  // FILE_ATTRIBUTE_*
  DWORD links = 0;
  ULONGLONG fileId = 0;
  ULONGLONG volumeId = 0;
};

struct DirEntry {
  std::u16string name;
  FileStat stat;
  // False when the host's name is no valid UTF-8: `name` then stands for it
  // only loosely and opens something else, or nothing.
  bool exactName = true;
};

// Keeps a folder open for the paths below it until it is forgotten, so calls
// need not look the folder up again, and a link put in its place later leads
// nowhere. The folder it lies in is reached through no link; the folder
// itself must be no link, on that folder's file system, and not on a file
// system a person mounted (ERROR_ACCESS_DENIED otherwise). Both must belong
// to `servedAs` (ERROR_INVALID_OWNER otherwise): every call below a held
// folder works with that account's file-system rights, so what it makes is
// theirs and it goes nowhere they could not; nothing mounted below the
// folder is entered. The folder is theirs alone: one open to others is
// closed (0700) with their rights, and what is made below it is 0600 for
// files and 0700 for folders, whatever the umask. Forgetting is harmless for
// folders not held.
[[nodiscard]] bool holdFolder(const std::u16string& root, const asuser::Account& servedAs);
void forgetFolder(const std::u16string& root);

// A thread that serves held folders (a drive's request thread) keeps the
// owner's rights it takes from call to call instead of giving them back
// after each; false gives them back for good.
void keepOwnerRightsOnThisThread(bool keep);

bool statBeneath(const BeneathPath& path, FileStat* stat);

// Opens a regular file (or, with directory, a folder for reading its
// attributes) with a CreateFile disposition; anything else is refused with
// ERROR_ACCESS_DENIED, a FIFO without waiting for its writer. Returns a
// descriptor or -1; stat, when given, gets what was opened.
int openBeneath(const BeneathPath& path, DWORD disposition, bool write, bool directory, FileStat* stat = nullptr);
bool createDirectoryBeneath(const BeneathPath& path);
bool removeDirectoryBeneath(const BeneathPath& path);
bool deleteFileBeneath(const BeneathPath& path);
// Both paths must share one root. Without replace an existing target fails
// with ERROR_ALREADY_EXISTS.
bool moveBeneath(const BeneathPath& from, const BeneathPath& to, bool replace);
// Entries of a folder, "." and ".." first. Entries that cannot be looked at
// inside the folder (links leading out) are left out.
bool listBeneath(const BeneathPath& path, std::vector<DirEntry>* entries);
// Only the names of a folder's entries that are not folders ("." and ".."
// left out); cheaper than listBeneath when a name is all that is wanted.
bool listFileNamesBeneath(const BeneathPath& path, std::vector<std::u16string>* names);

// A file of the folder named stem + suffix, the suffix in any letter case
// (of several, the one first in byte order); ERROR_FILE_NOT_FOUND when there
// is none.
bool findNameWithSuffixNoCase(const BeneathPath& folder, const std::u16string& stem, const std::u16string& suffix,
                              std::u16string* found);
// The spellings under which the folder holds each of `names`, letter case
// ignored (ASCII): spellings[i] for names[i], empty when there is none. It
// asks the folder's index, kept current by change events (see
// name_index.h), so a name that is not there costs no look at the disk.
// False when the folder has no index (not a local file system, too large):
// the caller then looks the slow way.
bool spellingsBeneath(const BeneathPath& folder, const std::vector<std::u16string>& names,
                      std::vector<std::vector<std::u16string>>* spellings);
// Bytes free for files on the file system that holds the open file.
bool freeSpace(int fd, ULONGLONG* bytes);
struct SpaceFigures {
  ULONGLONG available = 0;  // free for an unprivileged writer
  ULONGLONG total = 0;
  ULONGLONG free = 0;
};
// The figures of the file system that holds the open file, or the folder.
bool spaceOf(int fd, SpaceFigures* figures);
bool folderSpace(const std::u16string& folder, SpaceFigures* figures);
// The longest name (in bytes) the folder's file system takes, or the open
// file's.
bool nameLimit(const std::u16string& folder, DWORD* bytes);
bool nameLimitOf(int fd, DWORD* bytes);

bool readAt(int fd, void* buffer, DWORD length, ULONGLONG offset, DWORD* done);
bool writeAt(int fd, const void* buffer, DWORD length, ULONGLONG offset, DWORD* done);
bool statHandle(int fd, FileStat* stat);
bool setSize(int fd, ULONGLONG size);
bool flush(int fd);
// NULL leaves that time unchanged.
bool setTimes(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite);
bool setReadOnly(const BeneathPath& path, bool readOnly);
void closeHandle(int fd);

FILETIME fileTimeNow();

}  // namespace lockvane::hostfs
