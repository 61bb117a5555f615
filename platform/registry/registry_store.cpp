/*
 * Stores the registry in two SQLite tables. keys forms a tree through parent ids, with top-level
 * rows under parent 0, and vals holds each key's values. Every name is stored twice: as UTF-16LE
 * bytes that keep its case for display, and as an uppercase-folded big-endian blob used for
 * case-insensitive lookup, uniqueness and ordering. Prepared statements are cached per SQL text,
 * and each method resets its statement when it returns. Callers bracket their work with begin,
 * then commit or rollback.
 */
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/trace/debug_output.h"
#include "platform/win32/errors.h"

namespace lockvane::registry::detail {
namespace {

// SQLite waits up to 30 seconds for another connection's lock before reporting busy.
constexpr int kBusyTimeoutMs = 30'000;

// The display form of a name; fromLittleEndian reverses it when rows are read.
std::string littleEndian(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Big-endian so that comparing bytes compares code units.
std::string bigEndian(std::u16string_view s) {
  // Because the bytes compare like code units, ORDER BY fold sorts names by their uppercase UTF-16
  // code units.
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

std::u16string fromLittleEndian(const void* p, int size) {
  std::u16string out;
  const auto* b = static_cast<const unsigned char*>(p);
  // An odd trailing byte is dropped, and a null pointer with size 0 gives an empty string.
  for (int i = 0; i + 1 < size; i += 2) out.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
  return out;
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  std::u16string out(name);
  // Only ASCII a-z are folded, so letters outside ASCII that differ only in case stay distinct
  // names.
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return out;
}

// A prepared statement kept for the connection's life, reset after each use.
class Store::Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // When the prepare fails, m_stmt stays null and m_rc keeps the error that notPrepared reports.
    m_rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  int prepared() const { return m_rc; }

  // A statement that could not be prepared (a damaged file, tables of
  // another layout) has no handle: every use then reports its error.
  Statement& reset() {
    if (m_stmt == nullptr) return *this;
    sqlite3_reset(m_stmt);
    // Clearing the bindings keeps a value bound on an earlier use from reaching the next one.
    sqlite3_clear_bindings(m_stmt);
    return *this;
  }
  Statement& bind(int i, std::int64_t v) {
    if (m_stmt != nullptr) sqlite3_bind_int64(m_stmt, i, v);
    return *this;
  }
  Statement& bindBlob(int i, const void* p, std::size_t n) {
    if (m_stmt == nullptr)
      return *this;
    // Binding a zero-length blob still gives an empty blob when p is null; sqlite3_bind_blob64
    // with a null pointer would bind SQL NULL, which the NOT NULL columns reject.
    if (n == 0)
      sqlite3_bind_zeroblob(m_stmt, i, 0);
    else
      sqlite3_bind_blob64(m_stmt, i, p, n, SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bindBlob(int i, const std::string& s) { return bindBlob(i, s.data(), s.size()); }

  int step() { return m_stmt == nullptr ? notPrepared() : sqlite3_step(m_stmt); }
  // Runs a statement that returns no rows.
  int run() {
    if (m_stmt == nullptr) return notPrepared();
    int rc = step();
    // Resetting at once stops a finished write from staying active, and SQLITE_DONE is reported as
    // SQLITE_OK.
    sqlite3_reset(m_stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // The column accessors are valid only after step() has returned SQLITE_ROW.
  std::int64_t integer(int col) { return sqlite3_column_int64(m_stmt, col); }
  std::u16string text16(int col) {
    return fromLittleEndian(sqlite3_column_blob(m_stmt, col), sqlite3_column_bytes(m_stmt, col));
  }
  std::vector<BYTE> bytes(int col) {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, col));
    int n = sqlite3_column_bytes(m_stmt, col);
    // An empty blob comes back as a null pointer, which is turned into an empty vector.
    return p == nullptr ? std::vector<BYTE>() : std::vector<BYTE>(p, p + n);
  }

 private:
  // Never SQLITE_OK, SQLITE_ROW or SQLITE_DONE, which callers read as success.
  int notPrepared() const { return m_rc == SQLITE_OK ? SQLITE_ERROR : m_rc; }
  sqlite3_stmt* m_stmt = nullptr;
  int m_rc;
};

namespace {

// Every statement is reset when its function returns, so no read snapshot
// outlives the call that took it.
struct ResetOnExit {
  Store::Statement& statement;
  ~ResetOnExit() { statement.reset(); }
};

}  // namespace

std::unique_ptr<Store> Store::open(const std::string& path, DWORD& error) {
  // The ":memory:" path skips file creation and opens a private in-memory database.
  const bool memory = path == ":memory:";
  if (!memory) {
    // Create the file ourselves so it is private from the first byte; SQLite
    // gives its -wal and -shm files the same mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = Win32ErrorFromErrno(errno);
      return nullptr;
    }
    struct stat st {};
    // Our own file with any group or other permission bits is tightened to 0600; a file owned by
    // someone else is left as it is.
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0) fchmod(fd, 0600);
    ::close(fd);
  }
  sqlite3* db = nullptr;
  // With NOMUTEX the connection does no locking of its own; every use in this program runs under
  // the registry lock held by Call.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may return a handle even when the open fails, and closing it frees that handle.
    sqlite3_close(db);
    error = ERROR_REGISTRY_IO_FAILED;
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store(db));
  error = store->init();
  // On failure the unique_ptr destroys the Store, which closes the connection.
  if (error != ERROR_SUCCESS) return nullptr;
  return store;
}

Store::Store(sqlite3* db) : m_db(db) {}

Store::~Store() {
  // Statements are finalized first, because sqlite3_close refuses to close a connection that still
  // has unfinalized statements.
  m_statements.clear();
  sqlite3_close(m_db);
}

// Logs SQLite's message and maps the result to a Win32 error; any code not listed becomes
// ERROR_REGISTRY_IO_FAILED.
DWORD Store::failure(int rc) {
  std::string text = "registry store: ";
  text += sqlite3_errstr(rc);
  OutputDebugStringA(text.c_str());
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return ERROR_BUSY;
  if (rc == SQLITE_READONLY || rc == SQLITE_PERM || rc == SQLITE_AUTH) return ERROR_ACCESS_DENIED;
  if (rc == SQLITE_FULL) return ERROR_DISK_FULL;
  if (rc == SQLITE_NOMEM) return ERROR_NOT_ENOUGH_MEMORY;
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) return ERROR_BADDB;
  return ERROR_REGISTRY_IO_FAILED;
}

DWORD Store::exec(const char* sql) {
  int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? ERROR_SUCCESS : failure(rc);
}

Store::Statement& Store::statement(const char* sql) {
  auto it = m_statements.find(sql);
  if (it == m_statements.end()) {
    it = m_statements.emplace(sql, std::make_unique<Statement>(m_db, sql)).first;
  } else if (it->second->prepared() != SQLITE_OK) {
    it->second = std::make_unique<Statement>(m_db, sql);  // tried again: the failure may have passed
  }
  // The statement is returned already reset with its bindings cleared, so callers only bind and
  // step.
  return it->second->reset();
}

DWORD Store::init() {
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // With extended codes off, failure() compares primary codes such as SQLITE_BUSY instead of their
  // extended variants.
  sqlite3_extended_result_codes(m_db, 0);
  // WAL lets readers go on while one process writes.
  if (DWORD e = exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) return e;
  // The schema and root rows are made in one write transaction, so two first-time openers cannot
  // both insert roots.
  if (DWORD e = begin(true)) return e;
  // In keys, UNIQUE(parent, fold) makes child names unique regardless of ASCII case. In vals, the
  // primary key does the same per key, seq keeps the order of first insertion, and vals_order
  // serves the seq-ordered reads.
  DWORD e = exec(
      "CREATE TABLE IF NOT EXISTS keys("
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  parent INTEGER NOT NULL,"
      "  name BLOB NOT NULL,"
      "  fold BLOB NOT NULL,"
      "  written INTEGER NOT NULL,"
      "  UNIQUE(parent, fold));"
      "CREATE TABLE IF NOT EXISTS vals("
      "  key INTEGER NOT NULL,"
      "  name BLOB NOT NULL,"
      "  fold BLOB NOT NULL,"
      "  type INTEGER NOT NULL,"
      "  data BLOB NOT NULL,"
      "  seq INTEGER NOT NULL,"
      "  PRIMARY KEY(key, fold));"
      "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq);");
  std::int64_t id = 0;
  // createChild returns the row that already exists, so reopening an existing file gives the same
  // root ids. Roots sit under parent 0 with a write time of 0.
  if (e == ERROR_SUCCESS) e = createChild(0, u"HKEY_LOCAL_MACHINE", 0, id);
  m_machineRoot = id;
  if (e == ERROR_SUCCESS) e = createChild(0, u"HKEY_USERS", 0, id);
  m_usersRoot = id;
  if (e != ERROR_SUCCESS) {
    rollback();
    return e;
  }
  return commit();
}

// IMMEDIATE takes the write lock at the start, whereas DEFERRED takes locks on first access.
DWORD Store::begin(bool write) { return exec(write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); }

DWORD Store::commit() {
  // A stepped but unfinished read would keep its snapshot past the commit.
  for (auto& entry : m_statements) entry.second->reset();
  DWORD e = exec("COMMIT");
  // Rolling back after a failed commit leaves the connection outside any transaction.
  if (e != ERROR_SUCCESS) rollback();
  return e;
}

void Store::rollback() {
  for (auto& entry : m_statements) entry.second->reset();
  // ROLLBACK is issued only while a transaction is open, and its result is ignored.
  if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

DWORD Store::exists(std::int64_t id, bool& found) {
  Statement& s = statement("SELECT 1 FROM keys WHERE id = ?1");
  ResetOnExit resetS{s};
  s.bind(1, id);
  int rc = s.step();
  found = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::findChild(std::int64_t parent, std::u16string_view name, KeyRow& out) {
  Statement& s = statement("SELECT id, name, written FROM keys WHERE parent = ?1 AND fold = ?2");
  ResetOnExit resetS{s};
  // The lookup is case-insensitive because both sides are folded blobs.
  s.bind(1, parent).bindBlob(2, bigEndian(FoldName(name)));
  int rc = s.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return failure(rc);
  out.id = s.integer(0);
  out.name = s.text16(1);
  out.written = s.integer(2);
  return ERROR_SUCCESS;
}

// Calling this again is harmless: an existing child's id is returned without touching anything. A
// new child sets its parent's write time to now, except for top-level rows under parent 0.
DWORD Store::createChild(std::int64_t parent, std::u16string_view name, std::int64_t now, std::int64_t& id) {
  KeyRow row;
  DWORD e = findChild(parent, name, row);
  if (e == ERROR_SUCCESS) {
    id = row.id;
    return ERROR_SUCCESS;
  }
  if (e != ERROR_FILE_NOT_FOUND) return e;
  Statement& s = statement("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)");
  ResetOnExit resetS{s};
  s.bind(1, parent).bindBlob(2, littleEndian(name)).bindBlob(3, bigEndian(FoldName(name))).bind(4, now);
  if (int rc = s.run(); rc != SQLITE_OK) return failure(rc);
  // The id is the rowid of the insert just run, since only one caller uses the connection at a
  // time.
  id = sqlite3_last_insert_rowid(m_db);
  return parent != 0 ? touch(parent, now) : ERROR_SUCCESS;
}

DWORD Store::childAt(std::int64_t parent, std::int64_t index, KeyRow& out) {
  // Each index is a separate query in folded-name order, so indexes shift if keys are added or
  // removed between calls.
  Statement& s = statement("SELECT id, name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  ResetOnExit resetS{s};
  s.bind(1, parent).bind(2, index);
  int rc = s.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return failure(rc);
  out.id = s.integer(0);
  out.name = s.text16(1);
  out.written = s.integer(2);
  return ERROR_SUCCESS;
}

DWORD Store::children(std::int64_t parent, std::vector<KeyRow>& out) {
  Statement& s = statement("SELECT id, name, written FROM keys WHERE parent = ?1 ORDER BY fold");
  ResetOnExit resetS{s};
  s.bind(1, parent);
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) out.push_back(KeyRow{s.integer(0), s.text16(1), s.integer(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::keyRow(std::int64_t id, KeyRow& out) {
  Statement& s = statement("SELECT id, name, written FROM keys WHERE id = ?1");
  ResetOnExit resetS{s};
  s.bind(1, id);
  int rc = s.step();
  // A missing row is reported as a deleted key rather than as not found.
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return failure(rc);
  out.id = s.integer(0);
  out.name = s.text16(1);
  out.written = s.integer(2);
  return ERROR_SUCCESS;
}

DWORD Store::touch(std::int64_t id, std::int64_t now) {
  Statement& s = statement("UPDATE keys SET written = ?2 WHERE id = ?1");
  ResetOnExit resetS{s};
  s.bind(1, id).bind(2, now);
  int rc = s.run();
  return rc == SQLITE_OK ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::touchParent(std::int64_t id, std::int64_t now) {
  // For a top-level row the subquery finds parent 0, which no row has, so nothing is updated and
  // the call still succeeds.
  Statement& s = statement("UPDATE keys SET written = ?2 WHERE id = (SELECT parent FROM keys WHERE id = ?1)");
  ResetOnExit resetS{s};
  s.bind(1, id).bind(2, now);
  int rc = s.run();
  return rc == SQLITE_OK ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::deleteKey(std::int64_t id) {
  // Values are deleted before the key row. Whether the key has children is not checked here;
  // DeleteKey does that.
  Statement& v = statement("DELETE FROM vals WHERE key = ?1");
  ResetOnExit resetV{v};
  v.bind(1, id);
  if (int rc = v.run(); rc != SQLITE_OK) return failure(rc);
  Statement& k = statement("DELETE FROM keys WHERE id = ?1");
  ResetOnExit resetK{k};
  k.bind(1, id);
  if (int rc = k.run(); rc != SQLITE_OK) return failure(rc);
  return ERROR_SUCCESS;
}

DWORD Store::deleteTree(std::int64_t id, bool keepTop) {
  Statement& v = statement(
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
      "DELETE FROM vals WHERE key IN (SELECT id FROM t)");
  ResetOnExit resetV{v};
  v.bind(1, id);
  if (int rc = v.run(); rc != SQLITE_OK) return failure(rc);
  Statement& k = statement(
      "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
      "DELETE FROM keys WHERE id IN (SELECT id FROM t) AND (?2 = 0 OR id <> ?1)");
  ResetOnExit resetK{k};
  k.bind(1, id).bind(2, keepTop ? 1 : 0);
  if (int rc = k.run(); rc != SQLITE_OK) return failure(rc);
  return ERROR_SUCCESS;
}

DWORD Store::getValue(std::int64_t key, std::u16string_view name, ValueRow& out) {
  Statement& s = statement("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
  ResetOnExit resetS{s};
  s.bind(1, key).bindBlob(2, bigEndian(FoldName(name)));
  int rc = s.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return failure(rc);
  out.name = s.text16(0);
  out.type = static_cast<DWORD>(s.integer(1));
  out.data = s.bytes(2);
  return ERROR_SUCCESS;
}

DWORD Store::setValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size) {
  // An existing value keeps its name's case and its place in the order.
  Statement& s = statement(
      "INSERT INTO vals(key, name, fold, type, data, seq) "
      "VALUES(?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(seq), 0) + 1 FROM vals WHERE key = ?1)) "
      "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  ResetOnExit resetS{s};
  // A new value gets seq one past the key's largest, so the first value gets 1. On conflict the
  // stored name and seq stay unchanged.
  s.bind(1, key).bindBlob(2, littleEndian(name)).bindBlob(3, bigEndian(FoldName(name))).bind(4, type);
  s.bindBlob(5, data, size);
  int rc = s.run();
  return rc == SQLITE_OK ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::deleteValue(std::int64_t key, std::u16string_view name) {
  Statement& s = statement("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  ResetOnExit resetS{s};
  s.bind(1, key).bindBlob(2, bigEndian(FoldName(name)));
  int rc = s.run();
  if (rc != SQLITE_OK) return failure(rc);
  // sqlite3_changes counts the rows removed by this DELETE; zero means no value had that name.
  return sqlite3_changes(m_db) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

DWORD Store::valueAt(std::int64_t key, std::int64_t index, ValueRow& out) {
  // Indexes follow seq, so values enumerate in the order they were first set.
  Statement& s = statement("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2");
  ResetOnExit resetS{s};
  s.bind(1, key).bind(2, index);
  int rc = s.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return failure(rc);
  out.name = s.text16(0);
  out.type = static_cast<DWORD>(s.integer(1));
  out.data = s.bytes(2);
  return ERROR_SUCCESS;
}

DWORD Store::values(std::int64_t key, std::vector<ValueRow>& out) {
  Statement& s = statement("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq");
  ResetOnExit resetS{s};
  s.bind(1, key);
  int rc;
  // Rows are appended to out, which is not cleared first.
  while ((rc = s.step()) == SQLITE_ROW)
    out.push_back(ValueRow{s.text16(0), static_cast<DWORD>(s.integer(1)), s.bytes(2)});
  return rc == SQLITE_DONE ? ERROR_SUCCESS : failure(rc);
}

DWORD Store::hasValues(std::int64_t key, bool& any) {
  Statement& s = statement("SELECT 1 FROM vals WHERE key = ?1 LIMIT 1");
  ResetOnExit resetS{s};
  s.bind(1, key);
  int rc = s.step();
  // LIMIT 1 stops at the first value, since only existence matters.
  any = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : failure(rc);
}

}  // namespace lockvane::registry::detail
