// A text listing of a registry tree for tests, built on the Win32 calls.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::registry {
namespace {

// String data is read as little-endian UTF-16 pairs. An odd last byte is dropped and trailing NULs
// are trimmed. REG_EXPAND_SZ is marked with an "expand:" prefix.
std::string valueText(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    while (!text.empty() && text.back() == 0) text.pop_back();
    std::string out = type == REG_SZ ? "\"" : "expand:\"";
    return out + text::Utf16ToUtf8(text) + "\"";
  }
  char buffer[16];
  if (type == REG_DWORD && data.size() == 4) {
    // Only data of exactly 4 bytes is shown as a dword, so 42 gives dword:0000002a; any other size
    // falls through to the hex form.
    std::snprintf(buffer, sizeof buffer, "dword:%08x", data[0] | (data[1] << 8) | (data[2] << 16) | (DWORD{data[3]} << 24));
    return buffer;
  }
  // Example: REG_BINARY with bytes 1 and 2 gives hex(3):01,02, and empty data gives just hex(3):.
  std::snprintf(buffer, sizeof buffer, "hex(%x):", type);
  std::string out = buffer;
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", data[i]);
    out += buffer;
  }
  return out;
}

void exportKey(HKEY key, const std::string& name, std::string& out) {
  out += "[" + name + "]\n";
  for (DWORD i = 0;; ++i) {
    char16_t valueName[16384];
    DWORD nameSize = 16384, type = 0, dataSize = 0;
    // This first call passes no data buffer, only to learn the data size.
    if (RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(dataSize);
    // The first call overwrote nameSize with the name's length, so it is reset to the buffer size.
    nameSize = 16384;
    if (RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
    // The vector is trimmed to the number of bytes actually returned.
    data.resize(dataSize);
    // An empty name is the key's default value, shown as @.
    const std::string shown = nameSize == 0 ? "@" : "\"" + text::Utf16ToUtf8({valueName, nameSize}) + "\"";
    out += shown + "=" + valueText(type, data) + "\n";
  }
  for (DWORD i = 0;; ++i) {
    char16_t subName[256];
    DWORD subSize = 256;
    if (RegEnumKeyExW(key, i, subName, &subSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    // A subkey that cannot be opened is left out, and enumeration goes on with the next index.
    if (RegOpenKeyExW(key, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    exportKey(sub, name + "\\" + text::Utf16ToUtf8({subName, subSize}), out);
    RegCloseKey(sub);
  }
}

}  // namespace

std::string ExportTree(HKEY root, std::u16string_view path, std::string_view name) {
  HKEY key = nullptr;
  const std::u16string subKey(path);
  // An absent or unopenable key gives an empty text.
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::string out;
  std::string shown(name);
  // The header joins the root's spelling and the path: name "HKLM" with path SOFTWARE gives
  // [HKLM\SOFTWARE].
  if (!path.empty()) shown += "\\" + text::Utf16ToUtf8(path);
  exportKey(key, shown, out);
  RegCloseKey(key);
  return out;
}

}  // namespace lockvane::registry
