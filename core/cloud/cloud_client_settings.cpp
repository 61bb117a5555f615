/*
 * Parses small pieces of text loaded from cloud clients' own settings: a base64 folder record, an
 * XML attribute, a JSON string member with its escapes, and a '|'-separated folder list. Each
 * function searches for one fixed pattern instead of parsing the whole document, and reports false
 * or an empty result when the pattern is not there. The functions share no state.
 */
#include "core/cloud/cloud_client_settings.h"

#include "platform/text/utf16.h"

namespace lockvane::cloud {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // '=' counts as 0 bits, so padding only yields zero bytes, which decodeDropboxRecord drops.
  if (c == '=') return 0;
  return -1;
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Only whole groups of four are read; one to three trailing characters are ignored. Example:
// "QUJD" gives 16, 20, 9, 3, which gives the bytes 65, 66, 67, that is "ABC".
bool decodeDropboxRecord(std::string_view record, std::u16string* folder) {
  std::string bytes;
  // Three bytes per four characters is the most the loop can produce.
  bytes.reserve(record.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= record.size(); i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = base64Value(record[i + k]);
      if (v[k] < 0) return false;
    }
    const unsigned char out[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                  static_cast<unsigned char>(((v[1] & 0xF) << 4) | (v[2] >> 2)),
                                  static_cast<unsigned char>(((v[2] & 0x3) << 6) | v[3])};
    for (unsigned char b : out) {
      // A zero byte is dropped wherever it appears, not only at padding. "QQ==" decodes to 65, 0,
      // 0 and keeps just "A".
      if (b != 0) bytes.push_back(static_cast<char>(b));
    }
  }
  std::u16string path = text::Utf8ToUtf16(bytes);
  if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
  if (path.empty()) return false;
  *folder = std::move(path);
  return true;
}

// The first occurrence of name=" anywhere in the text is used; there is no unescaping of XML
// entities.
bool findXmlAttribute(std::string_view xml, std::string_view name, std::u16string* value) {
  const std::string needle = std::string(name) + "=\"";
  std::size_t start = xml.find(needle);
  if (start == std::string_view::npos) return false;
  start += needle.size();
  std::size_t end = xml.find('"', start);
  if (end == std::string_view::npos) return false;
  *value = text::Utf8ToUtf16(xml.substr(start, end - start));
  return true;
}

// The needle requires exactly one space after the colon. Example: for `"k": "a\"b"` the raw value
// is `a\"b`, because the quote after the backslash is skipped.
bool findJsonStringMember(std::string_view json, std::string_view key, std::string* raw) {
  const std::string needle = "\"" + std::string(key) + "\": \"";
  std::size_t start = json.find(needle);
  if (start == std::string_view::npos) return false;
  start += needle.size();
  for (std::size_t i = start; i < json.size(); ++i) {
    if (json[i] == '\\') {
      ++i;  // an escaped character never ends the value
    } else if (json[i] == '"') {
      *raw = std::string(json.substr(start, i - start));
      return true;
    }
  }
  return false;
}

// A backslash that is last, or followed by something other than an escape it knows, is copied
// unchanged and the next character is handled on the next pass. For example, "\q" stays as "\q".
std::u16string unescapeJson(std::u16string_view raw) {
  std::u16string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != u'\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char16_t next = raw[i + 1];
    if (next == u'\\' || next == u'"' || next == u'/') {
      out.push_back(next);
      ++i;
    } else if (next == u'u' && i + 5 < raw.size()) {
      int unit = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hexValue(raw[k]);
        if (h < 0) {
          ok = false;
          break;
        }
        unit = unit * 16 + h;
      }
      if (ok) {
        out.push_back(static_cast<char16_t>(unit));
        i += 5;
      } else {
        out.push_back(raw[i]);
      }
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// bars counts every '|', including those around empty pieces. Example: syncPath "D:\S" and list
// "a|b" give "D:\Sa|D:\Sb|", cut to "D:\Sa" since bars is 1. The list "a|b|c" keeps
// "D:\Sa|D:\Sb|D:\Sc|".
std::u16string build360FolderList(std::u16string_view syncPath, std::u16string_view pathList, int* count) {
  int bars = 0;
  for (char16_t c : pathList) bars += c == u'|' ? 1 : 0;
  std::u16string out;
  std::size_t pos = 0;
  // Using <= also visits the piece after the last '|'. Setting pos to end + 1 then passes the size
  // and ends the loop.
  while (pos <= pathList.size()) {
    std::size_t end = pathList.find(u'|', pos);
    if (end == std::u16string_view::npos) end = pathList.size();
    std::u16string_view piece = pathList.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty() || piece == syncPath) continue;
    out += syncPath;
    out += piece;
    out += u'|';
  }
  if (bars == 1) {
    std::size_t bar = out.find(u'|');
    if (bar != std::u16string::npos) out.resize(bar);
  }
  if (count) *count = bars;
  return out;
}

}  // namespace lockvane::cloud
