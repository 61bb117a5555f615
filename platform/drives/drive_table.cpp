/*
 * Keeps the machine's drive letters, physical disks and persistent network letters in one SQLite
 * file in the machine folder, so that every process reads and changes the same table. Each table
 * call builds a Db. It reuses the thread's kept connection, or opens a private one when that
 * connection is busy, and brings the schema to the current version. A Stmt borrows a prepared
 * statement cached on that connection and resets it when it ends. Writes go through change(),
 * which runs them in one immediate transaction, bumps the 'changes' counter, commits and then
 * rewrites the change file. Arrivals and removals also go into drive_log under their change's
 * counter value, for DriveEventsSince; in-process listeners are called by announce after the
 * commit.
 */
#include "platform/drives/drive_table.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/machine/machine_folder.h"
#include "platform/win32/errors.h"

namespace lockvane::drives {
namespace {

// free_bytes and total_bytes are the only nullable drive columns; a NULL there becomes an unset
// optional in readDrive. meta holds two counters, 'changes' and 'log_trimmed_to', and both start
// at 0.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS drives("
    " letter TEXT PRIMARY KEY, target TEXT NOT NULL, type INTEGER NOT NULL,"
    " fs TEXT NOT NULL, label TEXT NOT NULL, serial INTEGER NOT NULL,"
    " sparse INTEGER NOT NULL, free_bytes INTEGER, total_bytes INTEGER,"
    " host TEXT NOT NULL, backing TEXT NOT NULL, backing_offset INTEGER NOT NULL,"
    " backing_length INTEGER NOT NULL, disk INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS disks("
    " number INTEGER PRIMARY KEY, backing TEXT NOT NULL, block INTEGER NOT NULL,"
    " removable INTEGER NOT NULL, usb INTEGER NOT NULL, instance TEXT NOT NULL,"
    " plugged INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS network(letter TEXT PRIMARY KEY, remote TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS drive_log(seq INTEGER PRIMARY KEY, letter TEXT NOT NULL, event INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO meta VALUES('changes', 0);"
    "INSERT OR IGNORE INTO meta VALUES('log_trimmed_to', 0);";

// Arrivals and removals kept for other processes' watchers: a letter that
// goes and comes back between two of their polls must still be seen going.
constexpr std::int64_t kLogLength = 1000;

// Every statement of the schema may run again on an older table: version 1
// had no drive log.
constexpr int kSchemaVersion = 2;

// Guards g_listeners and g_nextListener; announce holds it only while copying, never while calling
// listeners.
std::mutex g_listenerMutex;
std::map<int, DriveListener> g_listeners;
// Ids start at 1 and only grow, so Unsubscribe with an old id removes nothing else.
int g_nextListener = 1;

// Lower case is folded first ('d' gives 'D'); anything outside the two ranges sets
// ERROR_INVALID_DRIVE and leaves *out unchanged. Callers pass the same variable as input and
// output.
bool normaliseLetter(char letter, char* out) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') {
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }
  *out = letter;
  return true;
}

// A thread keeps its connection to the table, with its statements prepared:
// opening the table and reading its schema cost far more than a look at it,
// and a refresh looks at every letter.
struct Connection {
  // inUse marks a statement held by a live Stmt, so a second use of the same SQL gets its own copy
  // instead of resetting one mid-step.
  struct Cached {
    sqlite3_stmt* st = nullptr;
    bool inUse = false;
  };

  // Statements are finalized before the close, because SQLite will not close a connection that
  // still has unfinalized statements.
  ~Connection() {
    for (auto& [sql, cached] : statements) sqlite3_finalize(cached.st);
    if (db) sqlite3_close(db);
  }

  sqlite3* db = nullptr;
  std::string path;
  // Device and inode of the file when it was opened; sameFile compares them to notice a table
  // recreated at the same path.
  dev_t device = 0;
  ino_t inode = 0;
  // Compared with getpid() to notice that this connection came from the parent across a fork.
  pid_t pid = 0;
  // True while a Db holds this connection, so a nested Db on the same thread does not share the
  // outer transaction.
  bool busy = false;
  std::unordered_map<std::string, Cached> statements;
  Connection* nextLeftBehind = nullptr;
};

// SQLite's file locks belong to the process: a connection must not be used,
// nor closed, in a child of the process that opened it. A child leaves its
// parent's connection here, reachable, and opens its own.
std::atomic<Connection*> g_leftBehind{nullptr};

// A lock-free push onto the g_leftBehind stack. On failure compare_exchange_weak reloads the
// current head into c->nextLeftBehind, so the loop retries until it links onto an unchanged head.
void leaveBehind(Connection* c) {
  c->nextLeftBehind = g_leftBehind.load();
  while (!g_leftBehind.compare_exchange_weak(c->nextLeftBehind, c)) {
  }
}

// At thread exit, a connection opened by another process is moved to the left-behind list rather
// than destroyed. One opened by this process is destroyed normally, which finalizes its statements
// and closes it.
struct KeptConnection {
  ~KeptConnection() {
    if (conn && conn->pid != getpid()) leaveBehind(conn.release());
  }
  std::unique_ptr<Connection> conn;
};

// One kept connection per thread, so its statement map and busy flag are only touched by that
// thread.
thread_local KeptConnection t_kept;

// False when the path text differs, when stat fails (for instance the file was deleted), or when
// the file at the path is no longer the one opened.
bool sameFile(const Connection& c, const std::string& path) {
  struct stat st {};
  return c.path == path && stat(path.c_str(), &st) == 0 && st.st_dev == c.device && st.st_ino == c.inode;
}

// Returns null when the open or the stat fails; the destructor then closes any handle that
// sqlite3_open_v2 left behind.
std::unique_ptr<Connection> openConnection(const std::string& path) {
  auto c = std::make_unique<Connection>();
  c->path = path;
  c->pid = getpid();
  if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK)
    return nullptr;
  // Locks held by other processes are retried for up to 15000 ms before a call sees SQLITE_BUSY.
  sqlite3_busy_timeout(c->db, 15000);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return nullptr;
  c->device = st.st_dev;
  c->inode = st.st_ino;
  return c;
}

// A scope-long hold on a connection. Construction picks the connection, rolls back leftovers,
// checks the schema and marks the connection busy; ok() is false when any of these steps fails.
class Db {
 public:
  Db() {
    std::string path = (machine::Subfolder("drives") / "table.db").string();
    // A kept connection inherited across a fork is moved aside before anything here could use or
    // close it.
    if (t_kept.conn && t_kept.conn->pid != getpid()) leaveBehind(t_kept.conn.release());
    if (t_kept.conn && t_kept.conn->busy) {
      // A look made during this thread's own change (a listener, say).
      m_private = openConnection(path);
      m_conn = m_private.get();
    } else {
      // Another machine folder, or a table made afresh at the same path.
      if (t_kept.conn && !sameFile(*t_kept.conn, path)) t_kept.conn.reset();
      if (!t_kept.conn) t_kept.conn = openConnection(path);
      m_conn = t_kept.conn.get();
    }
    if (!m_conn) return;
    // A call that failed halfway may have left its transaction open.
    if (!sqlite3_get_autocommit(m_conn->db)) exec("ROLLBACK");
    // On failure busy is never set, so the kept connection stays usable by the next call.
    if (!ensureSchema()) {
      m_conn = nullptr;
      return;
    }
    m_conn->busy = true;
  }
  // Stmts declared after the Db in the same scope are destroyed first, so their statements are
  // reset before busy is cleared.
  ~Db() {
    if (m_conn) m_conn->busy = false;
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool ok() const { return m_conn != nullptr; }

  // Created once, under a write lock; later calls only read the version so
  // readers never queue behind each other. Read on every call: another
  // process may have left an older table at this path.
  bool ensureSchema() {
    // The usual path: the version matches and no transaction or lock is taken.
    if (userVersion() == kSchemaVersion) return true;
    // The write lock makes processes that build the table at the same time take turns, which is
    // why the version is checked again once it is held.
    if (!exec("BEGIN IMMEDIATE")) return false;
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    // Example: a version-1 table reads 1, so the schema runs again, adding drive_log and the
    // 'log_trimmed_to' row, and the version becomes 2.
    bool done = userVersion() == kSchemaVersion || (exec(kSchema) && exec(setVersion.c_str()));
    if (!done || !exec("COMMIT")) {
      exec("ROLLBACK");
      return false;
    }
    // Runs after the commit because SQLite does not change the journal mode inside a transaction.
    // WAL stays set in the file and lets readers go on while a writer holds the lock.
    exec("PRAGMA journal_mode = WAL");
    return true;
  }

  int userVersion();
  sqlite3* get() const { return m_conn->db; }

  // SQLite's error text is discarded; only success or failure is reported.
  bool exec(const char* sql) { return sqlite3_exec(m_conn->db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // The connection's prepared statement for sql, with *cached its entry; one
  // still in use in this call is prepared afresh, and *cached left null.
  sqlite3_stmt* statement(const char* sql, Connection::Cached** cached) {
    *cached = nullptr;
    // Entries are keyed by SQL text, so writeDrive's INSERT and INSERT OR REPLACE forms are cached
    // apart.
    auto it = m_conn->statements.find(sql);
    if (it != m_conn->statements.end() && !it->second.inUse) {
      it->second.inUse = true;
      *cached = &it->second;
      return it->second.st;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_conn->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return nullptr;
    // When the entry exists but is in use, the new statement is not cached and *cached stays null,
    // so Stmt finalizes it afterwards. Elements of an unordered_map keep their addresses across
    // rehashing, so the *cached pointers stay valid.
    if (it == m_conn->statements.end()) {
      Connection::Cached& entry = m_conn->statements[sql];
      entry.st = st;
      entry.inUse = true;
      *cached = &entry;
    }
    return st;
  }

 private:
  std::unique_ptr<Connection> m_private;
  Connection* m_conn = nullptr;
};

// Bind indexes start at 1 and column indexes at 0, as in SQLite.
class Stmt {
 public:
  Stmt(Db& db, const char* sql) : m_st(db.statement(sql, &m_cached)) {}
  ~Stmt() {
    if (!m_st) return;
    if (!m_cached) {
      sqlite3_finalize(m_st);
      return;
    }
    // Reset ends the statement's read of the table; the next call binds anew.
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    m_cached->inUse = false;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return m_st != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as std::string(1, letter) can
  // end right after the call.
  void text(int i, const std::string& s) { sqlite3_bind_text(m_st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void integer(int i, std::int64_t v) { sqlite3_bind_int64(m_st, i, v); }
  void null(int i) { sqlite3_bind_null(m_st, i); }
  int step() { return sqlite3_step(m_st); }
  // A NULL column gives an empty string, and the text is read only up to its first NUL.
  std::string colText(int i) {
    const unsigned char* t = sqlite3_column_text(m_st, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  }
  std::int64_t colInt(int i) { return sqlite3_column_int64(m_st, i); }
  bool colNull(int i) { return sqlite3_column_type(m_st, i) == SQLITE_NULL; }

 private:
  // Must stay declared before m_st: members initialize in declaration order, and statement()
  // writes through &m_cached while m_st is being built.
  Connection::Cached* m_cached = nullptr;
  sqlite3_stmt* m_st;
};

int Db::userVersion() {
  Stmt st(*this, "PRAGMA user_version");
  return st.ok() && st.step() == SQLITE_ROW ? static_cast<int>(st.colInt(0)) : -1;
}

// The generic error for failures below the API; it returns false so callers can return its result
// directly.
bool failDb() {
  SetLastError(ERROR_GEN_FAILURE);
  return false;
}

// Runs a change in one immediate transaction and bumps the change counter.
template <typename Fn>
bool change(Fn fn) {
  Db db;
  if (!db.ok()) return failDb();
  if (!db.exec("BEGIN IMMEDIATE")) return failDb();
  // fn sets *error only for a specific cause; a value left at ERROR_SUCCESS means a SQLite failure
  // and becomes ERROR_GEN_FAILURE.
  DWORD error = ERROR_SUCCESS;
  bool done = fn(db, &error);
  if (!done) {
    db.exec("ROLLBACK");
    SetLastError(error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error);
    return false;
  }
  std::int64_t counter = 0;
  {
    // The bump is in the same transaction, so the counter and the change commit or roll back
    // together. Example: 41 becomes 42, the seq logEvent already used. The block ends the Stmt
    // before COMMIT.
    Stmt bump(db, "UPDATE meta SET value = value + 1 WHERE key = 'changes' RETURNING value");
    if (!bump.ok() || bump.step() != SQLITE_ROW) {
      db.exec("ROLLBACK");
      return failDb();
    }
    counter = bump.colInt(0);
  }
  if (!db.exec("COMMIT")) {
    db.exec("ROLLBACK");
    return failDb();
  }
  // Rewrite through a new file so watchers see a fresh mtime and a whole value.
  std::string file = ChangeFilePath();
  // The pid keeps two processes from sharing a temp file, and the rename replaces the file in one
  // step, so a reader sees either the old or the new counter.
  std::string temp = file + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << counter << "\n";
  }
  std::rename(temp.c_str(), file.c_str());
  return true;
}

// Listeners are called outside the lock, in id order, so a listener may Subscribe, Unsubscribe or
// read the table without deadlocking.
void announce(char letter, DriveEvent event) {
  std::vector<DriveListener> copy;
  {
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    for (auto& [id, fn] : g_listeners) copy.push_back(fn);
  }
  for (auto& fn : copy) fn(letter, event);
}

// Column indexes follow kDriveColumns; an empty letter column gives letter 0.
DriveRecord readDrive(Stmt& st) {
  DriveRecord r;
  std::string letter = st.colText(0);
  r.letter = letter.empty() ? 0 : letter[0];
  r.target = st.colText(1);
  r.type = static_cast<UINT>(st.colInt(2));
  r.fileSystem = st.colText(3);
  r.label = st.colText(4);
  r.serial = static_cast<DWORD>(st.colInt(5));
  r.sparse = st.colInt(6) != 0;
  if (!st.colNull(7)) r.freeBytes = static_cast<ULONGLONG>(st.colInt(7));
  if (!st.colNull(8)) r.totalBytes = static_cast<ULONGLONG>(st.colInt(8));
  r.hostFolder = st.colText(9);
  r.backing = st.colText(10);
  r.backingOffset = static_cast<ULONGLONG>(st.colInt(11));
  r.backingLength = static_cast<ULONGLONG>(st.colInt(12));
  r.physicalDrive = static_cast<int>(st.colInt(13));
  return r;
}

// The order matches readDrive's column indexes and writeDrive's binds 1 to 14.
constexpr const char* kDriveColumns =
    "letter, target, type, fs, label, serial, sparse, free_bytes, total_bytes, host, backing,"
    " backing_offset, backing_length, disk";

// AddDisk and PutDisk insert without a column list, relying on the table's column order, which
// matches this list.
constexpr const char* kDiskColumns = "number, backing, block, removable, usb, instance, plugged";

DiskRecord readDisk(Stmt& st) {
  DiskRecord d;
  d.number = static_cast<int>(st.colInt(0));
  d.backing = st.colText(1);
  d.blockDevice = st.colInt(2) != 0;
  d.removable = st.colInt(3) != 0;
  d.usb = st.colInt(4) != 0;
  d.instanceId = st.colText(5);
  d.plugged = st.colInt(6) != 0;
  return d;
}

// Without replace, an existing letter breaks the primary key, and SQLITE_CONSTRAINT is reported as
// ERROR_ALREADY_EXISTS. Unsigned 64-bit sizes are stored through int64, and readDrive's reverse
// cast gives back the same value.
bool writeDrive(Db& db, const DriveRecord& r, bool replace, DWORD* error) {
  std::string sql = std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO drives(" + kDriveColumns +
                    ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  Stmt st(db, sql.c_str());
  if (!st.ok()) return false;
  st.text(1, std::string(1, r.letter));
  st.text(2, r.target);
  st.integer(3, r.type);
  st.text(4, r.fileSystem);
  st.text(5, r.label);
  st.integer(6, r.serial);
  st.integer(7, r.sparse ? 1 : 0);
  if (r.freeBytes) st.integer(8, static_cast<std::int64_t>(*r.freeBytes)); else st.null(8);
  if (r.totalBytes) st.integer(9, static_cast<std::int64_t>(*r.totalBytes)); else st.null(9);
  st.text(10, r.hostFolder);
  st.text(11, r.backing);
  st.integer(12, static_cast<std::int64_t>(r.backingOffset));
  st.integer(13, static_cast<std::int64_t>(r.backingLength));
  st.integer(14, r.physicalDrive);
  int rc = st.step();
  if (rc == SQLITE_CONSTRAINT) *error = ERROR_ALREADY_EXISTS;
  return rc == SQLITE_DONE;
}

// Runs a bound DELETE; a missing row fails with ERROR_FILE_NOT_FOUND.
bool deleteOne(Db& db, Stmt& st, DWORD* error) {
  if (st.step() != SQLITE_DONE) return false;
  // sqlite3_changes counts the rows of the connection's last finished statement; 0 means no row
  // matched.
  if (sqlite3_changes(db.get()) == 0) {
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  return true;
}

bool driveExists(Db& db, char letter) {
  Stmt st(db, "SELECT 1 FROM drives WHERE letter = ?");
  // A statement that fails to prepare reads as no drive.
  if (!st.ok()) return false;
  st.text(1, std::string(1, letter));
  return st.step() == SQLITE_ROW;
}

// Logs an arrival or removal under the change counter's next value, which
// change() gives this change.
bool logEvent(Db& db, char letter, DriveEvent event) {
  Stmt add(db,
           "INSERT INTO drive_log(seq, letter, event)"
           " SELECT value + 1, ?, ? FROM meta WHERE key = 'changes'");
  if (!add.ok()) return false;
  add.text(1, std::string(1, letter));
  add.integer(2, static_cast<std::int64_t>(event));
  if (add.step() != SQLITE_DONE) return false;
  Stmt trim(db,
            "UPDATE meta SET value = MAX(value, (SELECT MAX(seq) FROM drive_log) - ?) WHERE key = 'log_trimmed_to'");
  if (!trim.ok()) return false;
  trim.integer(1, kLogLength);
  if (trim.step() != SQLITE_DONE) return false;
  Stmt drop(db, "DELETE FROM drive_log WHERE seq <= (SELECT value FROM meta WHERE key = 'log_trimmed_to')");
  return drop.ok() && drop.step() == SQLITE_DONE;
}

// The existence check runs inside the writing transaction, so it sees the row that the write
// replaces. Only a new letter is logged as kArrived; a replacement is announced in-process as
// kChanged but not logged. AddDrive on a taken letter fails in writeDrive with
// ERROR_ALREADY_EXISTS.
bool putDriveImpl(const DriveRecord& in, bool replace) {
  DriveRecord r = in;
  if (!normaliseLetter(r.letter, &r.letter)) return false;
  bool existed = false;
  bool ok = change([&](Db& db, DWORD* error) {
    existed = driveExists(db, r.letter);
    return writeDrive(db, r, replace, error) && (existed || logEvent(db, r.letter, DriveEvent::kArrived));
  });
  // Runs after change() has committed and released its Db.
  if (ok) announce(r.letter, existed ? DriveEvent::kChanged : DriveEvent::kArrived);
  return ok;
}

}  // namespace

std::string MachineFolder() { return machine::Folder().string(); }

// record may be null to test only whether the letter exists.
bool GetDrive(char letter, DriveRecord* record) {
  if (!normaliseLetter(letter, &letter)) return false;
  Db db;
  if (!db.ok()) return failDb();
  std::string sql = std::string("SELECT ") + kDriveColumns + " FROM drives WHERE letter = ?";
  Stmt st(db, sql.c_str());
  if (!st.ok()) return failDb();
  st.text(1, std::string(1, letter));
  if (st.step() != SQLITE_ROW) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (record) *record = readDrive(st);
  return true;
}

// Any failure gives an empty list, which looks the same as a table without drives.
std::vector<DriveRecord> ListDrives() {
  std::vector<DriveRecord> out;
  Db db;
  if (!db.ok()) return out;
  std::string sql = std::string("SELECT ") + kDriveColumns + " FROM drives ORDER BY letter";
  Stmt st(db, sql.c_str());
  if (!st.ok()) return out;
  while (st.step() == SQLITE_ROW) out.push_back(readDrive(st));
  return out;
}

bool PutDrive(const DriveRecord& record) { return putDriveImpl(record, true); }
bool AddDrive(const DriveRecord& record) { return putDriveImpl(record, false); }

bool RemoveDrive(char letter) {
  if (!normaliseLetter(letter, &letter)) return false;
  bool ok = change([&](Db& db, DWORD* error) {
    Stmt st(db, "DELETE FROM drives WHERE letter = ?");
    if (!st.ok()) return false;
    st.text(1, std::string(1, letter));
    // Deletion and log entry commit together; a missing letter rolls both back with
    // ERROR_FILE_NOT_FOUND and nothing is announced.
    return deleteOne(db, st, error) && logEvent(db, letter, DriveEvent::kRemoved);
  });
  if (ok) announce(letter, DriveEvent::kRemoved);
  return ok;
}

int AddDisk(const DiskRecord& in) {
  DiskRecord d = in;
  bool ok = change([&](Db& db, DWORD* error) {
    if (d.number < 0) {
      // Picked inside the write transaction, so two processes cannot pick the same number.
      // Example: disks 0 and 2 give 3, and an empty table gives 0.
      Stmt next(db, "SELECT COALESCE(MAX(number) + 1, 0) FROM disks");
      if (!next.ok() || next.step() != SQLITE_ROW) return false;
      d.number = static_cast<int>(next.colInt(0));
    }
    Stmt st(db, "INSERT INTO disks VALUES(?,?,?,?,?,?,?)");
    if (!st.ok()) return false;
    st.integer(1, d.number);
    st.text(2, d.backing);
    st.integer(3, d.blockDevice);
    st.integer(4, d.removable);
    st.integer(5, d.usb);
    st.text(6, d.instanceId);
    st.integer(7, d.plugged);
    int rc = st.step();
    if (rc == SQLITE_CONSTRAINT) *error = ERROR_ALREADY_EXISTS;
    return rc == SQLITE_DONE;
  });
  // d.number may have been set even when the change failed; -1 is returned then.
  return ok ? d.number : -1;
}

bool PutDisk(const DiskRecord& d) {
  // Negative numbers are refused before any transaction; the row is replaced whole and no drive
  // events are logged.
  if (d.number < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return change([&](Db& db, DWORD*) {
    Stmt st(db, "INSERT OR REPLACE INTO disks VALUES(?,?,?,?,?,?,?)");
    if (!st.ok()) return false;
    st.integer(1, d.number);
    st.text(2, d.backing);
    st.integer(3, d.blockDevice);
    st.integer(4, d.removable);
    st.integer(5, d.usb);
    st.text(6, d.instanceId);
    st.integer(7, d.plugged);
    return st.step() == SQLITE_DONE;
  });
}

bool GetDisk(int number, DiskRecord* record) {
  Db db;
  if (!db.ok()) return failDb();
  std::string sql = std::string("SELECT ") + kDiskColumns + " FROM disks WHERE number = ?";
  Stmt st(db, sql.c_str());
  if (!st.ok()) return failDb();
  st.integer(1, number);
  if (st.step() != SQLITE_ROW) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (record) *record = readDisk(st);
  return true;
}

std::vector<DiskRecord> ListDisks() {
  std::vector<DiskRecord> out;
  Db db;
  if (!db.ok()) return out;
  std::string sql = std::string("SELECT ") + kDiskColumns + " FROM disks ORDER BY number";
  Stmt st(db, sql.c_str());
  if (!st.ok()) return out;
  while (st.step() == SQLITE_ROW) out.push_back(readDisk(st));
  return out;
}

bool RemoveDisk(int number) {
  return change([&](Db& db, DWORD* error) {
    Stmt st(db, "DELETE FROM disks WHERE number = ?");
    if (!st.ok()) return false;
    st.integer(1, number);
    return deleteOne(db, st, error);
  });
}

bool PutNetworkLetter(const NetworkLetter& in) {
  NetworkLetter n = in;
  if (!normaliseLetter(n.letter, &n.letter)) return false;
  // Replaces any remote path already stored for the letter.
  return change([&](Db& db, DWORD*) {
    Stmt st(db, "INSERT OR REPLACE INTO network VALUES(?,?)");
    if (!st.ok()) return false;
    st.text(1, std::string(1, n.letter));
    st.text(2, n.remotePath);
    return st.step() == SQLITE_DONE;
  });
}

bool RemoveNetworkLetter(char letter) {
  if (!normaliseLetter(letter, &letter)) return false;
  return change([&](Db& db, DWORD* error) {
    Stmt st(db, "DELETE FROM network WHERE letter = ?");
    if (!st.ok()) return false;
    st.text(1, std::string(1, letter));
    return deleteOne(db, st, error);
  });
}

std::vector<NetworkLetter> ListNetworkLetters() {
  std::vector<NetworkLetter> out;
  Db db;
  if (!db.ok()) return out;
  // connected is not stored: it is true when the same letter also has a row in drives.
  Stmt st(db,
          "SELECT n.letter, n.remote, d.letter IS NOT NULL FROM network n"
          " LEFT JOIN drives d ON d.letter = n.letter ORDER BY n.letter");
  if (!st.ok()) return out;
  while (st.step() == SQLITE_ROW) {
    NetworkLetter n;
    n.letter = st.colText(0)[0];
    n.remotePath = st.colText(1);
    n.connected = st.colInt(2) != 0;
    out.push_back(n);
  }
  return out;
}

char SystemDriveLetter() { return 'C'; }

int Subscribe(DriveListener listener) {
  std::lock_guard<std::mutex> lock(g_listenerMutex);
  int id = g_nextListener++;
  g_listeners[id] = std::move(listener);
  return id;
}

void Unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(g_listenerMutex);
  g_listeners.erase(id);
}

std::uint64_t ChangeCounter() {
  Db db;
  // 0 on failure, the same value a fresh table holds.
  if (!db.ok()) return 0;
  Stmt st(db, "SELECT value FROM meta WHERE key = 'changes'");
  if (!st.ok() || st.step() != SQLITE_ROW) return 0;
  return static_cast<std::uint64_t>(st.colInt(0));
}

bool DriveEventsSince(std::uint64_t after, std::vector<std::pair<char, DriveEvent>>* events) {
  events->clear();
  Db db;
  if (!db.ok()) return false;
  // One read transaction, so the trim mark and the log rows come from the same snapshot.
  if (!db.exec("BEGIN")) return false;
  bool complete = false;
  {
    Stmt trimmed(db, "SELECT value FROM meta WHERE key = 'log_trimmed_to'");
    // Example: with after 300 and the mark at 500, seqs 301 to 500 are gone, so the call returns
    // false with no events; with after 600 every row past 600 is listed.
    complete = trimmed.ok() && trimmed.step() == SQLITE_ROW &&
               static_cast<std::uint64_t>(trimmed.colInt(0)) <= after;
    Stmt st(db, "SELECT letter, event FROM drive_log WHERE seq > ? ORDER BY seq");
    if (complete && st.ok()) {
      st.integer(1, static_cast<std::int64_t>(after));
      while (st.step() == SQLITE_ROW) {
        const std::string letter = st.colText(0);
        if (!letter.empty()) events->emplace_back(letter[0], static_cast<DriveEvent>(st.colInt(1)));
      }
    } else {
      complete = false;
    }
  }
  // The Stmts above ended with their block, so their reads are reset before this ends the read
  // transaction.
  db.exec("COMMIT");
  return complete;
}

std::string ChangeFilePath() { return (machine::Subfolder("drives") / "changed").string(); }

}  // namespace lockvane::drives
