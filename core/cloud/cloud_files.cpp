/*
 * Gives the cloud code its file access as the console user. hostPathOf maps a Windows-form or host
 * path to an absolute host path, inspect asks asuser::Inspect what is there, and every read goes
 * through readBounded to asuser::ReadFile with a byte cap. On top of those reads, readLastLine
 * splits the bytes into line-buffer pieces, querySingleText queries an in-memory SQLite copy of a
 * database, and readIniString decodes the bytes to UTF-16 and scans them line by line.
 */
#include "core/cloud/cloud_files.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/system/volume_services.h"
#include "platform/asuser/as_user.h"
#include "platform/text/utf16.h"

namespace lockvane::cloud {
namespace {

// The sync clients' files are the console user's: they are read with that
// user's rights (root's own when nobody is at the console), never through a
// link, never a FIFO or a device, and only up to a bound.
asuser::Account readerAccount() {
  asuser::Account account;
  if (!asuser::ConsoleAccount(&account)) account = asuser::ProgramAccount();
  return account;
}

bool readBounded(std::u16string_view path, std::size_t maxBytes, std::string* bytes) {
  std::string host;
  // Only a mapped, absolute host path (leading '/') is read; anything else fails before the user's
  // files are touched. Any ReadFile result but kOk returns false with *bytes unchanged.
  if (!hostPathOf(path, &host) || host.empty() || host.front() != '/') return false;
  std::vector<std::uint8_t> got;
  if (asuser::ReadFile(readerAccount(), host, maxBytes, &got) != asuser::Result::kOk) return false;
  bytes->assign(got.begin(), got.end());
  return true;
}

// What a path is, as the reader sees it; false when it cannot be seen.
bool inspect(std::u16string_view path, asuser::Entry* entry, asuser::Result* result) {
  // *result is preset to kMissing, so a path that cannot be mapped reports as missing, which
  // pathAccess turns into ENOENT.
  std::string host;
  *result = asuser::Result::kMissing;
  if (!hostPathOf(path, &host) || host.empty() || host.front() != '/') return false;
  *result = asuser::Inspect(readerAccount(), host, entry);
  return *result == asuser::Result::kOk;
}

// A settings database is small; a copy of it is read whole.
constexpr std::size_t kDatabaseMax = 64u << 20;

std::u16string lowerAscii(std::u16string_view s) { return text::U16ToLowerAscii(s); }

std::u16string_view trim(std::u16string_view s) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string decodeText(const std::string& bytes) {
  // A leading FF FE mark means UTF-16LE: each later byte pair is one unit, low byte first, so FF
  // FE 41 00 42 00 gives AB; an odd last byte is dropped.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
  }
  std::string_view utf8(bytes);
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  return text::Utf8ToUtf16(utf8);
}

}  // namespace

bool hostPathOf(std::u16string_view path, std::string* host) {
  if (path.empty()) return false;
  if (path.rfind(u"\\\\?\\", 0) == 0) path.remove_prefix(4);
  return core::ToHostPath(path, host);
}

std::u16string joinPath(std::u16string_view base, std::u16string_view tail) {
  std::u16string out(base);
  // No separator is ever added. Base /home/a/Sync/ with tail \Apps\x loses the tail's leading
  // backslash and gives /home/a/Sync/Apps/x, while C:\Sync with \Apps gives C:\Sync\Apps with
  // backslashes kept.
  const bool host = !base.empty() && base.front() == u'/';
  // A base that ends in a separator (a folder given as "/home/a/Sync/")
  // takes the tail without its own: one separator at the seam.
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (!out.empty() && separator(out.back()))
    while (!tail.empty() && separator(tail.front())) tail.remove_prefix(1);
  for (char16_t c : tail) out.push_back(host && c == u'\\' ? u'/' : c);
  return out;
}

int pathAccess(std::u16string_view path) {
  asuser::Entry entry;
  asuser::Result result;
  if (inspect(path, &entry, &result)) return 0;
  // Denied maps to EACCES; every other failure, an unmappable path included, maps to ENOENT.
  errno = result == asuser::Result::kDenied ? EACCES : ENOENT;
  return -1;
}

bool pathExists(std::u16string_view path) { return pathAccess(path) == 0; }

bool folderExists(std::u16string_view path) {
  asuser::Entry entry;
  asuser::Result result;
  return inspect(path, &entry, &result) && entry.kind == asuser::Entry::Kind::kFolder;
}

bool readWholeFile(std::u16string_view path, std::string* bytes, std::size_t maxBytes) {
  return readBounded(path, maxBytes, bytes);
}

bool readLastLine(std::u16string_view path, std::size_t maxLine, std::string* last) {
  std::string bytes;
  // The file is read whole, up to 4 MiB, before splitting; a zero maxLine or an empty file returns
  // false.
  if (maxLine == 0 || !readBounded(path, 4u << 20, &bytes) || bytes.empty()) return false;
  // fgets-like pieces: a piece ends after a line end or when full.
  std::size_t start = 0;
  std::string_view piece;
  while (start < bytes.size()) {
    std::size_t end = start;
    // With maxLine 4 and bytes ab\ncdefgh, the pieces are ab\n, cdef and gh, so last gets gh. A
    // file ending in a newline gives its last line, with the line end stripped below.
    while (end < bytes.size() && end - start < maxLine) {
      if (bytes[end++] == '\n') break;
    }
    piece = std::string_view(bytes).substr(start, end - start);
    start = end;
  }
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  last->assign(piece);
  return true;
}

bool querySingleText(std::u16string_view database, const char* sql, std::string_view parameter,
                     std::string* value) {
  // The client's database is read as the user into a copy of root's own,
  // opened in memory: nothing of the user's is ever opened by SQLite.
  std::string bytes;
  if (!readBounded(database, kDatabaseMax, &bytes) || bytes.empty()) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  // The image comes from sqlite3_malloc64 because SQLITE_DESERIALIZE_FREEONCLOSE hands it to
  // SQLite to free at close, so it is not freed here.
  auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  if (image == nullptr) {
    sqlite3_close(db);
    return false;
  }
  std::memcpy(image, bytes.data(), bytes.size());
  // Database size and buffer size are equal and the image is read-only, so the query cannot change
  // or grow the copy.
  if (sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(bytes.size()),
                          static_cast<sqlite3_int64>(bytes.size()),
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  bool ok = false;
  // The statement must take exactly one parameter and return one column. SQLITE_TRANSIENT makes
  // SQLite copy the parameter, so the caller's view only has to live for the call.
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_bind_parameter_count(statement) == 1 &&
      sqlite3_bind_text(statement, 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT) ==
          SQLITE_OK &&
      sqlite3_column_count(statement) == 1 && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* cell = sqlite3_column_text(statement, 0);
    std::string text = cell ? std::string(reinterpret_cast<const char*>(cell),
                                          static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)))
                            : std::string();
    // Exactly one row: a second row makes the answer ambiguous.
    if (sqlite3_step(statement) == SQLITE_DONE) {
      *value = std::move(text);
      ok = true;
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return ok;
}

bool readIniString(std::u16string_view path, std::u16string_view section, std::u16string_view key,
                   std::size_t maxUnits, std::u16string* value) {
  std::string bytes;
  if (maxUnits == 0 || !readWholeFile(path, &bytes)) return false;
  const std::u16string content = decodeText(bytes);
  const std::u16string wantSection = lowerAscii(section);
  const std::u16string wantKey = lowerAscii(key);
  bool inSection = false;
  std::size_t pos = 0;
  // The test pos <= size lets a last line with no newline be read. A file ending in a newline also
  // yields one empty line at the end, which is skipped.
  while (pos <= content.size()) {
    std::size_t end = content.find(u'\n', pos);
    if (end == std::u16string::npos) end = content.size();
    std::u16string_view line = trim(std::u16string_view(content).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      std::size_t close = line.find(u']');
      // A header without ']' leaves the section unmatched, so its keys are skipped until a proper
      // header; a repeated section name matches again.
      inSection = close != std::u16string_view::npos && lowerAscii(trim(line.substr(1, close - 1))) == wantSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos || lowerAscii(trim(line.substr(0, eq))) != wantKey) continue;
    // The first matching key returns at once. With maxUnits 4, the value abcdef is stored as abc.
    std::u16string_view v = trim(line.substr(eq + 1));
    // One pair of matching outer quotes is removed: 'a b' gives a b, while a lone quote is kept.
    if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\''))) {
      v = v.substr(1, v.size() - 2);
    }
    *value = std::u16string(v.substr(0, maxUnits - 1));
    return true;
  }
  return false;
}

}  // namespace lockvane::cloud
