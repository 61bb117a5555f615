// The UTF-8 ("ANSI") registry calls: names and string data are converted,
// everything else is the UTF-16 calls' behaviour.
#include <algorithm>
#include <optional>

#include "platform/registry/registry.h"
#include "platform/registry/registry_state.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

using namespace lockvane::registry::detail;
using lockvane::text::Utf16ToUtf8;
using lockvane::text::Utf8ToUtf16;

namespace {

// A converted name that keeps NULL as NULL.
class WideName {
 public:
  // A NULL name stays NULL and is not turned into an empty string.
  explicit WideName(LPCSTR name) {
    if (name != nullptr) m_text = Utf8ToUtf16(name);
  }
  // The pointer lives only as long as the WideName. The temporaries in the calls below last until
  // the end of the full expression, so each call finishes before the temporary is destroyed.
  const char16_t* get() const { return m_text ? m_text->c_str() : nullptr; }

 private:
  std::optional<std::u16string> m_text;
};

// String types are converted back to UTF-8 for "A" callers; the bytes of other types pass through
// unchanged.
std::vector<BYTE> ansiData(const ValueRow& row) {
  return IsStringType(row.type) ? AnsiFromWideData(row.data) : row.data;
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return static_cast<LSTATUS>(CreateKey(key, WideName(subKey).get(), options, desired, result, disposition));
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return static_cast<LSTATUS>(OpenKey(key, WideName(subKey).get(), desired, result));
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // These argument checks run before the lookup, so a bad combination fails even when the value is
  // absent.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  ValueRow row;
  if (DWORD e = QueryValue(key, WideName(valueName).get(), row)) return static_cast<LSTATUS>(e);
  // Sizes written back are of the converted bytes, so a too-small buffer is judged against the
  // UTF-8 length.
  return static_cast<LSTATUS>(DeliverData(ansiData(row), row.type, type, data, dataSize));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  // NULL data is accepted only with a size of 0.
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  WideName name(valueName);
  // For non-string types the bytes are stored exactly as given.
  if (!IsStringType(type)) return static_cast<LSTATUS>(SetValue(key, name.get(), type, data, dataSize));
  // Exactly the bytes given are converted: a counted NUL stays, none is added.
  std::vector<BYTE> wide = WideFromAnsiData(data, dataSize);
  return static_cast<LSTATUS>(SetValue(key, name.get(), type, wide.data(), wide.size()));
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  return static_cast<LSTATUS>(DeleteValue(key, WideName(valueName).get()));
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWriteTime) {
  // Unlike the query calls, enumeration requires a name buffer and its size, and reserved must be
  // NULL.
  if (name == nullptr || nameSize == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  KeyRow row;
  if (DWORD e = EnumKey(key, index, row)) return static_cast<LSTATUS>(e);
  // The buffer is checked against the UTF-8 byte length. "Größe" is 5 characters but 7 bytes, so
  // nameSize must be at least 8 or the call gives ERROR_MORE_DATA.
  if (DWORD e = DeliverName(Utf16ToUtf8(row.name), name, nameSize)) return static_cast<LSTATUS>(e);
  DeliverTime(row.written, lastWriteTime);
  // Keys have no class, so this gives an empty class, or its error if the class buffer cannot take
  // it.
  return static_cast<LSTATUS>(DeliverEmptyClass(keyClass, classSize));
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  // The same argument rules as RegQueryValueExA, plus the name buffer and size that enumeration
  // requires.
  if (valueName == nullptr || valueNameSize == nullptr || reserved != nullptr ||
      (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER;
  ValueRow row;
  if (DWORD e = EnumValue(key, index, row)) return static_cast<LSTATUS>(e);
  if (DWORD e = DeliverName(Utf16ToUtf8(row.name), valueName, valueNameSize)) return static_cast<LSTATUS>(e);
  return static_cast<LSTATUS>(DeliverData(ansiData(row), row.type, type, data, dataSize));
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return static_cast<LSTATUS>(DeleteKey(key, WideName(subKey).get())); }

// The access and reserved arguments are ignored: the 32- and 64-bit views are one view.
LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM, DWORD) {
  return static_cast<LSTATUS>(DeleteKey(key, WideName(subKey).get()));
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  return static_cast<LSTATUS>(DeleteTree(key, WideName(subKey).get()));
}

// Lengths are of the UTF-8 forms, so they size "A" buffers correctly.
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  if (DWORD e = QueryInfo(key, info)) return static_cast<LSTATUS>(e);
  // The class is delivered before any count is written, so if delivering it fails, the count
  // outputs stay untouched.
  if (DWORD e = DeliverEmptyClass(keyClass, classSize)) return static_cast<LSTATUS>(e);
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  // Each name is converted and measured, and the largest length is kept; a key with no subkeys or
  // values reports 0.
  for (const auto& n : info.subKeyNames) longestKey = std::max(longestKey, static_cast<DWORD>(Utf16ToUtf8(n).size()));
  for (const auto& v : info.valueRows) {
    longestName = std::max(longestName, static_cast<DWORD>(Utf16ToUtf8(v.name).size()));
    longestData = std::max(longestData, static_cast<DWORD>(ansiData(v).size()));
  }
  // Each output is optional and is written only when its pointer is not NULL.
  if (subKeys != nullptr) *subKeys = info.subKeys;
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = longestKey;
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (values != nullptr) *values = info.values;
  if (maxValueNameLength != nullptr) *maxValueNameLength = longestName;
  if (maxValueLength != nullptr) *maxValueLength = longestData;
  if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
  DeliverTime(info.written, lastWriteTime);
  return ERROR_SUCCESS;
}
