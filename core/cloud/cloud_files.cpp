#include "core/cloud/cloud_files.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/system/volume_services.h"
#include "platform/text/utf16.h"

namespace lockvane::cloud {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openRead(std::u16string_view path) {
  std::string host;
  if (!hostPathOf(path, &host)) return nullptr;
  return File(std::fopen(host.c_str(), "rb"));
}

std::u16string lowerAscii(std::u16string_view s) { return text::U16ToLowerAscii(s); }

std::u16string_view trim(std::u16string_view s) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string decodeText(const std::string& bytes) {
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
  const bool host = !base.empty() && base.front() == u'/';
  for (char16_t c : tail) out.push_back(host && c == u'\\' ? u'/' : c);
  return out;
}

int pathAccess(std::u16string_view path) {
  std::string host;
  if (!hostPathOf(path, &host)) {
    errno = ENOENT;
    return -1;
  }
  std::error_code ec;
  auto status = std::filesystem::status(host, ec);
  if (ec == std::errc::permission_denied) {
    errno = EACCES;
    return -1;
  }
  if (ec || !std::filesystem::exists(status)) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

bool pathExists(std::u16string_view path) { return pathAccess(path) == 0; }

bool folderExists(std::u16string_view path) {
  std::string host;
  if (!hostPathOf(path, &host)) return false;
  std::error_code ec;
  return std::filesystem::is_directory(host, ec);
}

bool readWholeFile(std::u16string_view path, std::string* bytes, std::size_t maxBytes) {
  File f = openRead(path);
  if (!f) return false;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    if (out.size() + n > maxBytes) return false;
    out.append(buffer, n);
  }
  if (std::ferror(f.get())) return false;
  *bytes = std::move(out);
  return true;
}

bool readLastLine(std::u16string_view path, std::size_t maxLine, std::string* last) {
  File f = openRead(path);
  if (!f || maxLine == 0) return false;
  std::string piece;
  bool any = false;
  int c;
  // fgets-like pieces: a piece ends after a line end or when full.
  for (;;) {
    std::string current;
    while (current.size() < maxLine && (c = std::fgetc(f.get())) != EOF) {
      current.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (current.empty()) break;
    piece = std::move(current);
    any = true;
  }
  if (!any) return false;
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
  *last = std::move(piece);
  return true;
}

bool querySingleText(std::u16string_view database, const char* sql, std::string_view parameter,
                     std::string* value) {
  std::string host;
  if (!hostPathOf(database, &host)) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(host.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* statement = nullptr;
  bool ok = false;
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
  while (pos <= content.size()) {
    std::size_t end = content.find(u'\n', pos);
    if (end == std::u16string::npos) end = content.size();
    std::u16string_view line = trim(std::u16string_view(content).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      std::size_t close = line.find(u']');
      inSection = close != std::u16string_view::npos && lowerAscii(trim(line.substr(1, close - 1))) == wantSection;
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos || lowerAscii(trim(line.substr(0, eq))) != wantKey) continue;
    std::u16string_view v = trim(line.substr(eq + 1));
    if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\''))) {
      v = v.substr(1, v.size() - 2);
    }
    *value = std::u16string(v.substr(0, maxUnits - 1));
    return true;
  }
  return false;
}

}  // namespace lockvane::cloud
