#pragma once
// File work done for a person, with that person's rights. Root works with a
// path a person typed, picked or keeps in their home only through these
// calls: each runs on a thread of its own whose file-system ids are the
// account's (setfsuid/setfsgid and its groups; the rest of the process keeps
// root's), follows no link anywhere on the path, opens no FIFO or device,
// reads a bounded number of bytes, and is given up after a time limit, so a
// file that blocks or never ends cannot hold the caller. What it makes
// belongs to the account.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lockvane::asuser {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string home;
};

// The account of a user name or uid (its groups from the group database);
// false for an unknown one.
bool AccountByName(const std::string& name, Account* account);
bool AccountByUid(uid_t uid, Account* account);
// The user at the console; false when nobody is (or it is unknown).
bool ConsoleAccount(Account* account);
// This process's own account (root's for the root programs).
Account ProgramAccount();

enum class Result {
  kOk,
  kMissing,     // nothing of that name (or a folder on the way is missing)
  kDenied,      // the account may not
  kLink,        // a link on the way or at the end
  kNotRegular,  // a FIFO, a device, a socket, or a folder where a file was asked (or the reverse)
  kTooLarge,    // more than the bound
  kExists,      // the name is taken (for a file made only new)
  kTimedOut,    // the call did not end in time; it is left to end on its own
  kFailed,      // anything else (I/O error, bad path, the ids could not be taken)
};

constexpr int kDefaultTimeoutMs = 3000;

// Runs `work` on a thread with the account's file-system ids and waits for
// it at most `timeoutMs`. false when the ids could not be taken, when too many
// earlier calls are still stuck, or on time-out (the work then goes on
// alone: it must own everything it touches). The building block of the
// calls below, for a reader that needs more than a whole file.
bool RunAs(const Account& account, std::function<void()> work, int timeoutMs = kDefaultTimeoutMs);

// Gives the calling thread the account's file-system ids for the rest of
// its life: only for a thread made for one person's work (a long job with
// its own cancel, where a time limit does not fit). false when they could
// not be taken.
bool TakeRightsHere(const Account& account);

// Opens `path` (absolute) on the calling thread, which must already carry
// the account's ids (inside RunAs): no link followed, non-blocking, a
// regular file only. -1 with errno on failure (ELOOP for a link, EISDIR or
// ENXIO for what is not a regular file).
int OpenRegularHere(const std::string& path, int flags, mode_t mode = 0);

// The whole file when it is a regular file of at most `maxBytes`.
Result ReadFile(const Account& account, const std::string& path, std::size_t maxBytes,
                std::vector<std::uint8_t>* bytes, int timeoutMs = kDefaultTimeoutMs);

struct Entry {
  enum class Kind { kFolder, kFile, kLink, kOther };
  std::string name;
  Kind kind = Kind::kOther;
  bool mayRead = false;   // the account may read it (list a folder, read a file)
  bool mayEnter = false;  // a folder the account may search
  bool mayWrite = false;  // the account may write it (make names in a folder)
  uid_t owner = 0;
  std::uint64_t size = 0;
};
// The entries of a folder (no "." or ".."), in the order found, at most
// `maxEntries` (kTooLarge beyond).
Result ListFolder(const Account& account, const std::string& path, std::vector<Entry>* entries,
                  std::size_t maxEntries = 65536, int timeoutMs = kDefaultTimeoutMs);

// What is at `path`, as the account sees it without following links.
Result Inspect(const Account& account, const std::string& path, Entry* entry, int timeoutMs = kDefaultTimeoutMs);

// The space of the file system that holds the folder `path`, as the account
// sees it (no link followed): bytes free to the account and in all.
Result FolderSpace(const Account& account, const std::string& path, std::uint64_t* available, std::uint64_t* total,
                   int timeoutMs = kDefaultTimeoutMs);

// The two looks above on the calling thread, which must already carry the
// account's ids (inside RunAs): for a caller that makes several looks in one
// call and keeps its own watch on the time.
Result InspectHere(const std::string& path, Entry* entry);
Result FolderSpaceHere(const std::string& path, std::uint64_t* available, std::uint64_t* total);

// Makes the folder `path` (its parent must exist); kOk also when a real
// folder is there already.
Result MakeFolder(const Account& account, const std::string& path, mode_t mode = 0755,
                  int timeoutMs = kDefaultTimeoutMs);

// Removes the folder `path` and everything below it with the account's
// rights: every name is opened below its own folder, no link is followed (a
// link is removed itself, a link at `path` too), nothing on another file
// system mounted below is entered, and at most `maxEntries` names are
// removed (kTooLarge beyond, with what was removed gone). kOk when nothing
// is left at `path`.
Result RemoveTree(const Account& account, const std::string& path, std::size_t maxEntries = 1 << 20,
                  int timeoutMs = kDefaultTimeoutMs);

// Writes `bytes` as the file `path`, created new or replacing a regular
// file (never through a link): written under a temporary name beside it and
// renamed over, so a failure leaves what was there. The file is the
// account's, with `mode`.
Result WriteFile(const Account& account, const std::string& path, std::span<const std::uint8_t> bytes,
                 mode_t mode = 0644, int timeoutMs = kDefaultTimeoutMs);

// The same, only as a new file: kExists when the name is taken (two writers
// never take the same name).
Result WriteNewFile(const Account& account, const std::string& path, std::span<const std::uint8_t> bytes,
                    mode_t mode = 0644, int timeoutMs = kDefaultTimeoutMs);

// Writes the whole of the caller's file `sourceFd` (read from its start,
// with the caller's rights) as the file `path`, as WriteFile does.
Result CopyFile(const Account& account, const std::string& path, int sourceFd, mode_t mode = 0644,
                int timeoutMs = kDefaultTimeoutMs);

// Opens `path` for the caller to read (`forWrite` false: an existing
// regular file) or to write (`forWrite` true: created new, or truncating an
// existing regular file, the account's when made). The descriptor is the
// caller's to close; reads and writes on it need no more rights.
Result OpenFile(const Account& account, const std::string& path, bool forWrite, int* fd, mode_t mode = 0644,
                int timeoutMs = kDefaultTimeoutMs);

// Removes the file `path` with the account's rights (no link followed on the
// way; a link at the end is removed itself).
Result RemoveFile(const Account& account, const std::string& path, int timeoutMs = kDefaultTimeoutMs);

}  // namespace lockvane::asuser
