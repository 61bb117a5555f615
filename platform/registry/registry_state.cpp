/*
 * Implements the registry operations on top of a SQLite-backed Store, with all shared state in one
 * process-wide State guarded by a single mutex. Each operation builds a Call, which takes that
 * mutex and opens or reopens the store, and then resolves its HKEY into a Handle. The Handle is
 * either a predefined root or an entry from the handle table, and carries a folded full path and
 * the rights granted at open. useHandle checks denial marks and rights before any store work is
 * done. Store reads and writes then run inside a Transaction, which rolls back unless it is
 * committed. Writing is limited by writable(): effective uid 0 may write anywhere, and any other
 * user only at or below their own hive under HKEY_USERS.
 */
#include "platform/registry/registry_state.h"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "platform/clock/clock.h"
#include "platform/machine/machine_folder.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::registry {
namespace detail {
namespace {

// Limits in UTF-16 code units: splitPath rejects a key name part longer than 255, and SetValue
// rejects a value name longer than 16383.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;
// If a handle's granted access includes any of these bits, its path must pass writable() when it
// is opened or created, even if it only reads afterwards.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// These are already uppercase, so they compare equal to the folded paths that joinPath builds.
constexpr std::u16string_view kMachinePath = u"HKEY_LOCAL_MACHINE";
constexpr std::u16string_view kUsersPath = u"HKEY_USERS";

// What a handle refers to. The path is the folded full path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), used for access rules and marks.
struct Handle {
  // Row id of the key in the store; for the predefined roots it is taken straight from the store's
  // root ids.
  std::int64_t id = 0;
  std::u16string path;
  // Rights granted at open, after normalizeAccess; useHandle compares each operation's needs
  // against them.
  REGSAM access = 0;
};

// Process-wide registry state; every field is read and written only while lock is held.
struct State {
  std::mutex lock;
  std::unique_ptr<Store> store;
  // storePath and storePid record what the current store was opened for, so openStore can tell
  // when the machine folder changed or the process forked.
  std::string storePath;
  pid_t storePid = 0;
  // When set by UseMemoryStore, openStore uses an in-memory database and ignores storePath and
  // storePid.
  bool memory = false;
  // Open handles keyed by their HKEY value; the whole table is dropped when the store file changes
  // or the store mode switches.
  std::unordered_map<std::uintptr_t, Handle> handles;
  // remember hands this value out and advances it by 4, so a value released by CloseKey is not
  // handed out again.
  std::uintptr_t nextHandle = 0x1000;
  // Folded full paths; useHandle and the key calls refuse any key at or below one of them.
  std::vector<std::u16string> denied;
  // Connections inherited over fork: never used or closed by the child.
  std::vector<std::unique_ptr<Store>> inherited;
};

State& state() {
  // Never destroyed: handles may be closed during exit. A fork waits until no
  // call holds the lock, so the child never inherits it held.
  static State* s = [] {
    auto* created = new State;
    // The handlers call state() again at fork time, when initialization has finished, so they
    // reach the same instance.
    pthread_atfork([] { state().lock.lock(); }, [] { state().lock.unlock(); }, [] { state().lock.unlock(); });
    return created;
  }();
  return *s;
}

// Empty until SetThreadUser stores a name; ThreadUserName then falls back to the process user.
thread_local std::string t_threadUser;

// For example, user "svc" gives "HKEY_USERS\SVC"; the name is folded so it matches paths built by
// joinPath.
std::u16string userPath(std::string_view user) {
  return std::u16string(kUsersPath) + u"\\" + FoldName(text::Utf8ToUtf16(user));
}

// Matches only at a backslash boundary: "HKEY_USERS\A" is under "HKEY_USERS", but "HKEY_USERSX" is
// not. The compare is case-sensitive, so both arguments must already be folded.
bool isUnder(std::u16string_view path, std::u16string_view top) {
  return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == u'\\');
}

// Non-root users can never write HKEY_LOCAL_MACHINE or HKEY_USERS itself, only keys at or below
// their own folded hive path.
bool writable(std::u16string_view path) {
  if (geteuid() == 0) return true;
  if (!isUnder(path, kUsersPath) || path.size() == kUsersPath.size()) return false;
  return isUnder(path, userPath(ProcessUserName()));
}

// Roots and hives cannot be deleted.
bool isRootPath(std::u16string_view path) {
  if (path == kMachinePath || path == kUsersPath) return true;
  // The search starts past "HKEY_USERS\", so "HKEY_USERS\SVC" has no further backslash and is a
  // hive, while "HKEY_USERS\SVC\SOFTWARE" is not.
  return isUnder(path, kUsersPath) && path.find(u'\\', kUsersPath.size() + 1) == std::u16string_view::npos;
}

REGSAM normalizeAccess(REGSAM desired, std::u16string_view path) {
  // Generic bits are replaced by their key-specific sets, and WOW64 view bits are dropped. For
  // example, GENERIC_READ|KEY_SET_VALUE becomes KEY_READ|KEY_SET_VALUE.
  REGSAM out = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED |
                           KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (desired & GENERIC_READ) out |= KEY_READ;
  if (desired & GENERIC_WRITE) out |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) out |= KEY_EXECUTE;
  if (desired & GENERIC_ALL) out |= KEY_ALL_ACCESS;
  // MAXIMUM_ALLOWED grants everything on a writable path and only read rights elsewhere, so it
  // never makes an open fail.
  if (desired & MAXIMUM_ALLOWED) out |= writable(path) ? KEY_ALL_ACCESS : KEY_READ;
  return out;
}

// Splits "a\b\c" into its names. Leading and trailing backslashes are
// tolerated; an empty name inside the path is not.
DWORD splitPath(const char16_t* subKey, std::vector<std::u16string>& parts) {
  // A null subkey yields no parts, so the call refers to the base key itself.
  if (subKey == nullptr) return ERROR_SUCCESS;
  std::u16string_view s(subKey);
  while (!s.empty() && s.front() == u'\\') s.remove_prefix(1);
  while (!s.empty() && s.back() == u'\\') s.remove_suffix(1);
  // For example, "\A\B\" is trimmed to "A\B" and yields {"A","B"}, while "A\\B" hits an empty part
  // and yields ERROR_BAD_PATHNAME.
  while (!s.empty()) {
    std::size_t cut = s.find(u'\\');
    std::u16string_view part = s.substr(0, cut);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    // Parts keep their case here; joinPath and the store fold them when they compare.
    parts.emplace_back(part);
    if (cut == std::u16string_view::npos) break;
    s.remove_prefix(cut + 1);
  }
  return ERROR_SUCCESS;
}

std::u16string joinPath(std::u16string_view base, const std::vector<std::u16string>& parts, std::size_t count) {
  std::u16string path(base);
  // For example, base "HKEY_LOCAL_MACHINE" with parts {"Software"} gives
  // "HKEY_LOCAL_MACHINE\SOFTWARE".
  for (std::size_t i = 0; i < count; ++i) path += u"\\" + FoldName(parts[i]);
  return path;
}

// The registry lock and an open store for the time of one call.
class Call {
 public:
  // The lock is taken before openStore runs and is held until the Call is destroyed, so the store
  // and handle table stay fixed for the whole operation. Check error() before calling store().
  Call() : m_guard(state().lock) { m_error = openStore(); }
  DWORD error() const { return m_error; }
  // Valid only when error() is zero; otherwise the store pointer may be null.
  Store& store() { return *state().store; }

  // A handle, predefined or opened, as the key it refers to. Predefined
  // roots that do not exist yet (a user's hive) are made here.
  DWORD resolve(HKEY key, Handle& out) {
    // An opened handle resolves to a copy of its table entry. The key may have been deleted since,
    // which callers learn through Transaction::startOn.
    auto raw = reinterpret_cast<std::uintptr_t>(key);
    if (key == HKEY_LOCAL_MACHINE) return root(store().machineRoot(), kMachinePath, out);
    if (key == HKEY_USERS) return root(store().usersRoot(), kUsersPath, out);
    // This uses the process user, not the thread user set by SetThreadUser.
    if (key == HKEY_CURRENT_USER) return hive(ProcessUserName(), out);
    // HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes, and it is created on first use.
    if (key == HKEY_CLASSES_ROOT) {
      std::vector<std::u16string> parts{u"SOFTWARE", u"Classes"};
      return ensure(store().machineRoot(), parts, joinPath(kMachinePath, parts, parts.size()), out);
    }
    auto it = state().handles.find(raw);
    if (it == state().handles.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    return ERROR_SUCCESS;
  }

  DWORD hive(std::string_view user, Handle& out) {
    // An empty user name would resolve to HKEY_USERS itself, so it is refused.
    if (user.empty()) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> parts{text::Utf8ToUtf16(user)};
    return ensure(store().usersRoot(), parts, userPath(user), out);
  }

  // Takes ownership of the handle entry; the returned value is the key CloseKey erases.
  HKEY remember(Handle handle) {
    std::uintptr_t raw = state().nextHandle;
    state().nextHandle += 4;
    state().handles.emplace(raw, std::move(handle));
    return reinterpret_cast<HKEY>(raw);
  }

 private:
  DWORD root(std::int64_t id, std::u16string_view path, Handle& out) {
    out.id = id;
    out.path = path;
    // Rights for roots and ensured keys come from writable() alone: all access on a writable path,
    // read access otherwise.
    out.access = writable(path) ? KEY_ALL_ACCESS : KEY_READ;
    return ERROR_SUCCESS;
  }

  // Looks up each part below top. At the first missing part it passes the whole chain to create,
  // which reuses the parts that exist because createChild returns an existing child's id.
  DWORD ensure(std::int64_t top, const std::vector<std::u16string>& parts, std::u16string path, Handle& out) {
    std::int64_t id = top;
    KeyRow row;
    for (const auto& part : parts) {
      DWORD e = store().findChild(id, part, row);
      // create opens its own write transaction; the lookups here run outside any explicit
      // transaction.
      if (e == ERROR_FILE_NOT_FOUND) return create(top, parts, std::move(path), out);
      if (e != ERROR_SUCCESS) return e;
      id = row.id;
    }
    return root(id, path, out);
  }

  DWORD create(std::int64_t top, const std::vector<std::u16string>& parts, std::u16string path, Handle& out) {
    // A failed begin has changed nothing. A failed createChild is rolled back, so no partial chain
    // is left behind.
    if (DWORD e = store().begin(true)) return e;
    std::int64_t id = top;
    std::int64_t now = clock::FileTimeNow();
    for (const auto& part : parts) {
      if (DWORD e = store().createChild(id, part, now, id)) {
        store().rollback();
        return e;
      }
    }
    // Store::commit rolls back by itself when the commit fails.
    if (DWORD e = store().commit()) return e;
    return root(id, path, out);
  }

  static DWORD openStore() {
    State& s = state();
    // The in-memory store is opened once and kept until UseMemoryStore resets it.
    if (s.memory) {
      if (s.store) return ERROR_SUCCESS;
      DWORD error = ERROR_SUCCESS;
      s.store = Store::open(":memory:", error);
      return error;
    }
    // The path is recomputed on every call, so a change of the machine folder makes the next call
    // reopen the store.
    std::string path = (machine::Folder() / "registry.db").string();
    if (s.store && s.storePath == path && s.storePid == getpid()) return ERROR_SUCCESS;
    if (s.store && s.storePid != getpid()) {
      // A connection must not be used, or closed, in a forked child: its
      // locks belong to the parent.
      s.inherited.push_back(std::move(s.store));
    }
    // Handles hold row ids of the old file and are dropped when the file changes. After a fork on
    // the same path they are kept, because their ids still name the same rows.
    if (s.storePath != path) s.handles.clear();
    s.store.reset();
    DWORD error = ERROR_SUCCESS;
    s.store = Store::open(path, error);
    // A failed open clears the path, so the next call tries to open again.
    s.storePath = s.store ? path : std::string();
    s.storePid = getpid();
    return error;
  }

  // Declared first so the lock is taken before m_error is set by openStore, and released only
  // after everything else.
  std::lock_guard<std::mutex> m_guard;
  DWORD m_error;
};

// The row can vanish through another handle or another process while this handle stays in the
// table.
DWORD liveKey(Store& store, const Handle& h) {
  bool found = false;
  if (DWORD e = store.exists(h.id, found)) return e;
  return found ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Rolls back unless committed.
class Transaction {
 public:
  // A write transaction begins immediately with the write lock (see Store::begin), so a later
  // conflict does not surface halfway through.
  Transaction(Store& store, bool write) : m_store(store) { m_error = store.begin(write); }
  ~Transaction() {
    // A failed begin leaves nothing to undo, and a failed commit has already been rolled back by
    // Store::commit.
    if (m_error == ERROR_SUCCESS && !m_done) m_store.rollback();
  }
  DWORD error() const { return m_error; }
  // The start's failure, else whether the handle's key still exists: what
  // every call on an open key checks first.
  DWORD startOn(const Handle& h) { return m_error != ERROR_SUCCESS ? m_error : liveKey(m_store, h); }
  DWORD commit() {
    // Set before the commit so the destructor never issues a second rollback after a failed
    // commit.
    m_done = true;
    return m_store.commit();
  }

 private:
  Store& m_store;
  DWORD m_error;
  bool m_done = false;
};

bool denied(std::u16string_view path) {
  // Looks only at marks at or above path.
  for (const auto& mark : state().denied)
    if (isUnder(path, mark)) return true;
  return false;
}

// True when a mark lies anywhere in the tree at path.
bool deniedWithin(std::u16string_view path) {
  // Also true when a mark lies below path, so deleting an ancestor of a marked key is refused too.
  for (const auto& mark : state().denied)
    if (isUnder(path, mark) || isUnder(mark, path)) return true;
  return false;
}

// Opens a handle's key for one operation that needs `rights`.
DWORD useHandle(Call& call, HKEY key, REGSAM rights, Handle& h) {
  // Passing rights of 0 only resolves the handle and checks marks; CreateKey and OpenKey check
  // access against the target path instead.
  if (call.error()) return call.error();
  if (DWORD e = call.resolve(key, h)) return e;
  if (denied(h.path)) return ERROR_ACCESS_DENIED;
  // Every requested bit must be granted; holding just some of them is not enough.
  if ((h.access & rights) != rights) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// Walks from the handle's key down the path; stops at the first missing name.
DWORD walk(Store& store, const Handle& base, const std::vector<std::u16string>& parts, std::size_t& found,
           std::int64_t& id) {
  // found counts the leading parts that exist, and id is the deepest one found. For example, parts
  // {A,B,C} with only A\B present give found 2 and the id of B.
  id = base.id;
  found = 0;
  KeyRow row;
  for (const auto& part : parts) {
    DWORD e = store.findChild(id, part, row);
    if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS) return e;
    id = row.id;
    ++found;
  }
  return ERROR_SUCCESS;
}

// A null name means the default value, which is stored under the empty name.
std::u16string valueName(const char16_t* name) { return name != nullptr ? std::u16string(name) : std::u16string(); }

}  // namespace

DWORD CreateKey(HKEY key, const char16_t* subKey, DWORD, REGSAM desired, PHKEY result, LPDWORD disposition) {
  // Validation and every access check on the target path happen before the write transaction
  // starts. Inside it, only the missing tail of the path is created.
  if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> parts;
  if (DWORD e = splitPath(subKey, parts)) return e;
  Call call;
  Handle base;
  if (DWORD e = useHandle(call, key, 0, base)) return e;
  Handle target;
  target.path = joinPath(base.path, parts, parts.size());
  if (denied(target.path)) return ERROR_ACCESS_DENIED;
  target.access = normalizeAccess(desired, target.path);
  // A request for write rights needs a writable target even when the key already exists.
  if ((target.access & kWriteRights) && !writable(target.path)) return ERROR_ACCESS_DENIED;

  Store& store = call.store();
  Transaction tx(store, true);
  if (DWORD e = tx.startOn(base)) return e;
  std::size_t found = 0;
  if (DWORD e = walk(store, base, parts, found, target.id)) return e;
  const bool creating = found < parts.size();
  if (creating) {
    if (!writable(target.path)) return ERROR_ACCESS_DENIED;
    // KEY_CREATE_SUB_KEY on the base handle is checked only when the first new key would be a
    // direct child of base.
    if (found == 0 && (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    std::int64_t now = clock::FileTimeNow();
    for (std::size_t i = found; i < parts.size(); ++i)
      if (DWORD e = store.createChild(target.id, parts[i], now, target.id)) return e;
  }
  if (DWORD e = tx.commit()) return e;
  if (disposition != nullptr) *disposition = creating ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = call.remember(std::move(target));
  return ERROR_SUCCESS;
}

// A null subKey opens the base key again as a new handle, with the newly requested rights.
DWORD OpenKey(HKEY key, const char16_t* subKey, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> parts;
  if (DWORD e = splitPath(subKey, parts)) return e;
  Call call;
  Handle base;
  if (DWORD e = useHandle(call, key, 0, base)) return e;
  Handle target;
  target.path = joinPath(base.path, parts, parts.size());
  if (denied(target.path)) return ERROR_ACCESS_DENIED;
  Store& store = call.store();
  Transaction tx(store, false);
  if (DWORD e = tx.startOn(base)) return e;
  std::size_t found = 0;
  if (DWORD e = walk(store, base, parts, found, target.id)) return e;
  // A missing part reports ERROR_FILE_NOT_FOUND before the write-rights check is made.
  if (found < parts.size()) return ERROR_FILE_NOT_FOUND;
  target.access = normalizeAccess(desired, target.path);
  if ((target.access & kWriteRights) && !writable(target.path)) return ERROR_ACCESS_DENIED;
  if (DWORD e = tx.commit()) return e;
  *result = call.remember(std::move(target));
  return ERROR_SUCCESS;
}

// The hive is created if it is missing, through Call::hive and outside any Transaction.
DWORD OpenUserHive(std::string_view user, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  Call call;
  if (call.error()) return call.error();
  Handle target;
  if (DWORD e = call.hive(user, target)) return e;
  if (denied(target.path)) return ERROR_ACCESS_DENIED;
  target.access = normalizeAccess(desired, target.path);
  if ((target.access & kWriteRights) && !writable(target.path)) return ERROR_ACCESS_DENIED;
  *result = call.remember(std::move(target));
  return ERROR_SUCCESS;
}

DWORD CloseKey(HKEY key) {
  // Predefined keys are never in the table, so closing one does nothing. No Call is built here, so
  // closing never opens the store.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;
  std::lock_guard<std::mutex> guard(state().lock);
  // An unknown handle, or one already closed, gives ERROR_INVALID_HANDLE.
  return state().handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD QueryValue(HKEY key, const char16_t* name, ValueRow& out) {
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_QUERY_VALUE, h)) return e;
  Transaction tx(call.store(), false);
  if (DWORD e = tx.startOn(h)) return e;
  if (DWORD e = call.store().getValue(h.id, valueName(name), out)) return e;
  return tx.commit();
}

DWORD SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, std::size_t size) {
  // Null data is accepted only with size 0, which stores an empty value.
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::u16string n = valueName(name);
  if (n.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_SET_VALUE, h)) return e;
  // Write access to the path is checked again when the value is set, not only when the handle was
  // opened.
  if (!writable(h.path)) return ERROR_ACCESS_DENIED;
  Transaction tx(call.store(), true);
  if (DWORD e = tx.startOn(h)) return e;
  if (DWORD e = call.store().setValue(h.id, n, type, data, size)) return e;
  // The key's write time is updated in the same transaction, so it commits together with the
  // value.
  if (DWORD e = call.store().touch(h.id, clock::FileTimeNow())) return e;
  return tx.commit();
}

DWORD DeleteValue(HKEY key, const char16_t* name) {
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_SET_VALUE, h)) return e;
  if (!writable(h.path)) return ERROR_ACCESS_DENIED;
  Transaction tx(call.store(), true);
  if (DWORD e = tx.startOn(h)) return e;
  // A missing value gives ERROR_FILE_NOT_FOUND, and the transaction is rolled back.
  if (DWORD e = call.store().deleteValue(h.id, valueName(name))) return e;
  if (DWORD e = call.store().touch(h.id, clock::FileTimeNow())) return e;
  return tx.commit();
}

DWORD EnumKey(HKEY key, DWORD index, KeyRow& out) {
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_ENUMERATE_SUB_KEYS, h)) return e;
  Transaction tx(call.store(), false);
  if (DWORD e = tx.startOn(h)) return e;
  // Indexes follow the store's order by folded name. An index past the end gives
  // ERROR_NO_MORE_ITEMS.
  if (DWORD e = call.store().childAt(h.id, index, out)) return e;
  return tx.commit();
}

DWORD EnumValue(HKEY key, DWORD index, ValueRow& out) {
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_QUERY_VALUE, h)) return e;
  Transaction tx(call.store(), false);
  if (DWORD e = tx.startOn(h)) return e;
  // Values are indexed in the order they were first set.
  if (DWORD e = call.store().valueAt(h.id, index, out)) return e;
  return tx.commit();
}

DWORD DeleteKey(HKEY key, const char16_t* subKey) {
  // Removes a single key, and only when it has no subkeys.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> parts;
  if (DWORD e = splitPath(subKey, parts)) return e;
  Call call;
  Handle base;
  if (DWORD e = useHandle(call, key, 0, base)) return e;
  std::u16string path = joinPath(base.path, parts, parts.size());
  if (denied(path)) return ERROR_ACCESS_DENIED;
  Store& store = call.store();
  Transaction tx(store, true);
  if (DWORD e = tx.startOn(base)) return e;
  std::size_t found = 0;
  std::int64_t id = 0;
  if (DWORD e = walk(store, base, parts, found, id)) return e;
  if (found < parts.size()) return ERROR_FILE_NOT_FOUND;
  // These checks come after the walk, so a missing key reports not found first. Roots, hives and
  // any key with a mark at or below it are refused.
  if (!writable(path) || isRootPath(path) || deniedWithin(path)) return ERROR_ACCESS_DENIED;
  KeyRow child;
  DWORD e = store.childAt(id, 0, child);
  if (e == ERROR_SUCCESS) return ERROR_ACCESS_DENIED;  // a key with subkeys stays
  if (e != ERROR_NO_MORE_ITEMS) return e;
  // The parent is touched before the deletion because touchParent finds the parent through this
  // key's row.
  if (DWORD e2 = store.touchParent(id, clock::FileTimeNow())) return e2;
  if (DWORD e2 = store.deleteKey(id)) return e2;
  return tx.commit();
}

DWORD DeleteTree(HKEY key, const char16_t* subKey) {
  std::vector<std::u16string> parts;
  if (DWORD e = splitPath(subKey, parts)) return e;
  // A null subKey clears the handle's key but keeps it, so the handle itself needs DELETE,
  // enumerate and query rights.
  const bool keepTop = subKey == nullptr;
  Call call;
  Handle base;
  const REGSAM rights = keepTop ? (DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) : 0;
  if (DWORD e = useHandle(call, key, rights, base)) return e;
  std::u16string path = joinPath(base.path, parts, parts.size());
  Store& store = call.store();
  Transaction tx(store, true);
  if (DWORD e = tx.startOn(base)) return e;
  std::size_t found = 0;
  std::int64_t id = 0;
  if (DWORD e = walk(store, base, parts, found, id)) return e;
  if (found < parts.size()) return ERROR_FILE_NOT_FOUND;
  // With keepTop a root or hive may be cleared, since the key itself survives.
  if (!writable(path) || (!keepTop && isRootPath(path)) || deniedWithin(path)) return ERROR_ACCESS_DENIED;
  if (keepTop) {
    bool any = false;
    if (DWORD e = store.hasValues(id, any)) return e;
    // Values of the kept key are deleted as well, so KEY_SET_VALUE is required when it has any.
    if (any && (base.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  }
  const std::int64_t now = clock::FileTimeNow();
  // A kept key gets its own write time updated; otherwise the parent's is updated, because the key
  // itself disappears.
  if (DWORD e = keepTop ? store.touch(id, now) : store.touchParent(id, now)) return e;
  if (DWORD e = store.deleteTree(id, keepTop)) return e;
  return tx.commit();
}

DWORD QueryInfo(HKEY key, KeyInfo& out) {
  Call call;
  Handle h;
  if (DWORD e = useHandle(call, key, KEY_QUERY_VALUE, h)) return e;
  Store& store = call.store();
  Transaction tx(store, false);
  // startOn is not used here; keyRow reports ERROR_KEY_DELETED for a key that no longer exists.
  if (tx.error()) return tx.error();
  KeyRow row;
  if (DWORD e = store.keyRow(h.id, row)) return e;
  std::vector<KeyRow> children;
  if (DWORD e = store.children(h.id, children)) return e;
  if (DWORD e = store.values(h.id, out.valueRows)) return e;
  // The names and rows are appended to out's lists, so the counts below are correct only when out
  // arrives with empty lists.
  for (auto& child : children) out.subKeyNames.push_back(std::move(child.name));
  out.subKeys = static_cast<DWORD>(out.subKeyNames.size());
  out.values = static_cast<DWORD>(out.valueRows.size());
  out.written = row.written;
  return tx.commit();
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> AnsiFromWideData(const std::vector<BYTE>& wide) {
  std::u16string units;
  // Each byte pair is read as a little-endian code unit, and an odd trailing byte is dropped. For
  // example, bytes {'A',0,'B',0} give "AB".
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
    units.push_back(static_cast<char16_t>(wide[i] | (wide[i + 1] << 8)));
  std::string narrow = text::Utf16ToUtf8(units);
  return std::vector<BYTE>(narrow.begin(), narrow.end());
}

std::vector<BYTE> WideFromAnsiData(const BYTE* data, std::size_t size) {
  std::u16string units =
      text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), data != nullptr ? size : 0));
  std::vector<BYTE> out;
  out.reserve(units.size() * 2);
  for (char16_t c : units) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  return out;
}

}  // namespace detail

void UseMemoryStore(bool inMemory) {
  // Drops all handles and the current store; the next Call opens a store in the new mode. Denial
  // marks are kept.
  detail::State& s = detail::state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.handles.clear();
  s.store.reset();
  s.storePath.clear();
  s.memory = inMemory;
}

void DenyKey(HKEY root, std::u16string_view path) {
  // An unknown root adds no mark. HKEY_CURRENT_USER is fixed to the process user's hive at the
  // time the mark is made.
  std::u16string base;
  if (root == HKEY_LOCAL_MACHINE)
    base = detail::kMachinePath;
  else if (root == HKEY_USERS)
    base = detail::kUsersPath;
  else if (root == HKEY_CURRENT_USER)
    base = detail::userPath(ProcessUserName());
  else if (root == HKEY_CLASSES_ROOT)
    base = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES";
  else
    return;
  std::vector<std::u16string> parts;
  // splitPath needs a null-terminated string, which a string_view does not promise. An invalid
  // path adds no mark.
  std::u16string terminated(path);
  if (detail::splitPath(terminated.c_str(), parts) != ERROR_SUCCESS) return;
  std::lock_guard<std::mutex> guard(detail::state().lock);
  // The mark is stored folded, so isUnder matches it against the paths in Handle.
  detail::state().denied.push_back(detail::joinPath(base, parts, parts.size()));
}

void ClearDeniedKeys() {
  std::lock_guard<std::mutex> guard(detail::state().lock);
  detail::state().denied.clear();
}

// Affects only the calling thread; resolve and writable in this file use ProcessUserName instead.
void SetThreadUser(std::string_view userName) { detail::t_threadUser = userName; }

std::string ThreadUserName() { return detail::t_threadUser.empty() ? ProcessUserName() : detail::t_threadUser; }

std::string ProcessUserName() {
  // Names the effective uid. If the lookup fails or the name does not fit the buffer, the result
  // is "uid" followed by the number, such as "uid1000".
  uid_t uid = geteuid();
  passwd pw{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "uid" + std::to_string(uid);
}

}  // namespace lockvane::registry
