// The UTF-16 registry calls: argument checks and the buffer protocol.
#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/registry/registry_state.h"
#include "platform/win32/errors.h"

using namespace lockvane::registry::detail;

namespace lockvane::registry::detail {

// Hands out value data: with `data` NULL only the size; too small a buffer
// gets ERROR_MORE_DATA and the size needed.
DWORD DeliverData(const std::vector<BYTE>& bytes, DWORD type, LPDWORD typeOut, LPBYTE data, LPDWORD dataSize) {
  // The type is written before any size check, so a caller that passes only a type pointer still
  // gets the type and ERROR_SUCCESS.
  if (typeOut != nullptr) *typeOut = type;
  // With no size pointer nothing more is reported; RegQueryValueExW and RegEnumValueW refuse data
  // without dataSize before this is reached.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  if (data != nullptr) {
    // A buffer that is too small is left untouched and learns the size needed: 3 stored bytes
    // against *dataSize 2 give ERROR_MORE_DATA with *dataSize set to 3.
    if (*dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    // The empty check keeps memcpy away from the data pointer of an empty vector, which may be
    // null.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  *dataSize = needed;
  return ERROR_SUCCESS;
}

// Hands out a name with its NUL; the size is in units, without the NUL.
template <typename Char, typename String>
DWORD DeliverName(const String& name, Char* out, LPDWORD size) {
  // The buffer must hold the name plus its NUL, so a size equal to the name length already fails,
  // and *size then keeps the caller's value. Example: "Sub" with *size 3 gives ERROR_MORE_DATA;
  // with *size 64 it copies four units and sets *size to 3.
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Explicit instantiations for the wide and narrow callers, because the template body exists only
// in this file.
template DWORD DeliverName<char16_t, std::u16string>(const std::u16string&, char16_t*, LPDWORD);
template DWORD DeliverName<char, std::string>(const std::string&, char*, LPDWORD);

// Keys have no class; a class buffer receives an empty text.
template <typename Char>
DWORD DeliverEmptyClass(Char* keyClass, LPDWORD classSize) {
  // With either pointer missing there is nowhere to write text, so only the zero length is
  // reported, and only if there is a place for it.
  if (keyClass == nullptr || classSize == nullptr) {
    if (classSize != nullptr) *classSize = 0;
    return ERROR_SUCCESS;
  }
  // Even the empty class needs one unit for its NUL.
  if (*classSize < 1) return ERROR_MORE_DATA;
  keyClass[0] = 0;
  *classSize = 0;
  return ERROR_SUCCESS;
}

template DWORD DeliverEmptyClass<char16_t>(char16_t*, LPDWORD);
template DWORD DeliverEmptyClass<char>(char*, LPDWORD);

void DeliverTime(std::int64_t fileTime, PFILETIME out) {
  // The stored count is passed to the clock helper as unsigned 64 bits; a null output is skipped.
  if (out != nullptr) *out = lockvane::clock::MakeFileTime(static_cast<std::uint64_t>(fileTime));
}

}  // namespace lockvane::registry::detail

// The reserved word, class and security attributes are not passed on; options, access and
// disposition go to CreateKey.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return static_cast<LSTATUS>(CreateKey(key, subKey, options, desired, result, disposition));
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return static_cast<LSTATUS>(OpenKey(key, subKey, desired, result));
}

LSTATUS RegOpenCurrentUser(REGSAM desired, PHKEY result) {
  // The hive is chosen by the user set for the calling thread, not by the process user.
  return static_cast<LSTATUS>(OpenUserHive(lockvane::registry::ThreadUserName(), desired, result));
}

LSTATUS RegCloseKey(HKEY key) { return static_cast<LSTATUS>(CloseKey(key)); }

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
  // Data without a size to bound it is refused before any lookup, so a bad argument touches no
  // key.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  ValueRow row;
  // Lookup errors, such as a missing value or denied access, are returned unchanged.
  if (DWORD e = QueryValue(key, valueName, row)) return static_cast<LSTATUS>(e);
  return static_cast<LSTATUS>(DeliverData(row.data, row.type, type, data, dataSize));
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  return static_cast<LSTATUS>(SetValue(key, valueName, type, data, dataSize));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return static_cast<LSTATUS>(DeleteValue(key, valueName)); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classSize, PFILETIME lastWriteTime) {
  // The name buffer is required here, unlike the data buffer in a value query, because enumeration
  // exists to return names.
  if (name == nullptr || nameSize == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  KeyRow row;
  if (DWORD e = EnumKey(key, index, row)) return static_cast<LSTATUS>(e);
  // The name goes out before the time and class, so a too-small name buffer returns
  // ERROR_MORE_DATA and neither of them is written.
  if (DWORD e = DeliverName(row.name, name, nameSize)) return static_cast<LSTATUS>(e);
  DeliverTime(row.written, lastWriteTime);
  return static_cast<LSTATUS>(DeliverEmptyClass(keyClass, classSize));
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  if (valueName == nullptr || valueNameSize == nullptr || reserved != nullptr ||
      (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER;
  ValueRow row;
  if (DWORD e = EnumValue(key, index, row)) return static_cast<LSTATUS>(e);
  if (DWORD e = DeliverName(row.name, valueName, valueNameSize)) return static_cast<LSTATUS>(e);
  return static_cast<LSTATUS>(DeliverData(row.data, row.type, type, data, dataSize));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return static_cast<LSTATUS>(DeleteKey(key, subKey)); }

// The view mask and reserved word are ignored, so this behaves exactly like RegDeleteKeyW.
LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM, DWORD) {
  return static_cast<LSTATUS>(DeleteKey(key, subKey));
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return static_cast<LSTATUS>(DeleteTree(key, subKey)); }

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  if (DWORD e = QueryInfo(key, info)) return static_cast<LSTATUS>(e);
  // The class is delivered first, so a zero-size class buffer fails the whole call before any
  // count is written.
  if (DWORD e = DeliverEmptyClass(keyClass, classSize)) return static_cast<LSTATUS>(e);
  DWORD longestKey = 0, longestName = 0, longestData = 0;
  // Name lengths are in UTF-16 units and data lengths in bytes, both without a NUL: subkeys "Sub"
  // and "Other" give 5.
  for (const auto& n : info.subKeyNames) longestKey = std::max(longestKey, static_cast<DWORD>(n.size()));
  for (const auto& v : info.valueRows) {
    longestName = std::max(longestName, static_cast<DWORD>(v.name.size()));
    longestData = std::max(longestData, static_cast<DWORD>(v.data.size()));
  }
  if (subKeys != nullptr) *subKeys = info.subKeys;
  if (maxSubKeyLength != nullptr) *maxSubKeyLength = longestKey;
  // No class or security descriptor is kept, so both are reported as zero.
  if (maxClassLength != nullptr) *maxClassLength = 0;
  if (values != nullptr) *values = info.values;
  if (maxValueNameLength != nullptr) *maxValueNameLength = longestName;
  if (maxValueLength != nullptr) *maxValueLength = longestData;
  if (securityDescriptorSize != nullptr) *securityDescriptorSize = 0;
  DeliverTime(info.written, lastWriteTime);
  return ERROR_SUCCESS;
}
