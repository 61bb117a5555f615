#pragma once
// The registry's SQLite tables. Keys form a tree by parent id (the roots
// HKEY_LOCAL_MACHINE and HKEY_USERS have parent 0); names are kept as written
// (UTF-16LE) beside an upper-cased big-endian copy used for matching and for
// ordering. Every call runs inside a transaction the caller opened.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::registry::detail {

struct KeyRow {
  std::int64_t id = 0;
  std::u16string name;
  std::int64_t written = 0;  // FILETIME of the last change
};

struct ValueRow {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The form names are matched in: ASCII letters upper-cased, as Windows orders
// key names.
std::u16string FoldName(std::u16string_view name);

class Store {
 public:
  // A file path, or ":memory:". On failure returns nullptr and sets error.
  static std::unique_ptr<Store> open(const std::string& path, DWORD& error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Write transactions take the write lock at once, so two processes never
  // both hold a read snapshot they then try to upgrade.
  DWORD begin(bool write);
  DWORD commit();
  void rollback();

  std::int64_t machineRoot() const { return m_machineRoot; }
  std::int64_t usersRoot() const { return m_usersRoot; }

  DWORD exists(std::int64_t id, bool& found);
  DWORD findChild(std::int64_t parent, std::u16string_view name, KeyRow& out);
  DWORD createChild(std::int64_t parent, std::u16string_view name, std::int64_t now, std::int64_t& id);
  DWORD childAt(std::int64_t parent, std::int64_t index, KeyRow& out);
  DWORD children(std::int64_t parent, std::vector<KeyRow>& out);
  DWORD keyRow(std::int64_t id, KeyRow& out);
  DWORD touch(std::int64_t id, std::int64_t now);
  DWORD touchParent(std::int64_t id, std::int64_t now);
  // Removes one key and its values (the caller checked it has no subkeys).
  DWORD deleteKey(std::int64_t id);
  // Removes everything below the key, and the key itself unless keepTop.
  DWORD deleteTree(std::int64_t id, bool keepTop);

  DWORD getValue(std::int64_t key, std::u16string_view name, ValueRow& out);
  DWORD setValue(std::int64_t key, std::u16string_view name, DWORD type, const BYTE* data, std::size_t size);
  DWORD deleteValue(std::int64_t key, std::u16string_view name);
  DWORD valueAt(std::int64_t key, std::int64_t index, ValueRow& out);
  DWORD values(std::int64_t key, std::vector<ValueRow>& out);
  DWORD hasValues(std::int64_t key, bool& any);

  class Statement;

 private:
  explicit Store(sqlite3* db);
  DWORD init();
  DWORD exec(const char* sql);
  Statement& statement(const char* sql);
  DWORD failure(int rc);

  sqlite3* m_db = nullptr;
  std::unordered_map<const char*, std::unique_ptr<Statement>> m_statements;
  std::int64_t m_machineRoot = 0;
  std::int64_t m_usersRoot = 0;
};

}  // namespace lockvane::registry::detail
