#pragma once
// The registry calls' shared core: the open store, the handle table, access
// rules and the test marks. The Win32-shaped entry points (registry_wide.cpp,
// registry_ansi.cpp) only marshal arguments and buffers around it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"

namespace lockvane::registry::detail {

struct KeyInfo {
  DWORD subKeys = 0;
  DWORD values = 0;
  std::vector<std::u16string> subKeyNames;
  std::vector<ValueRow> valueRows;
  std::int64_t written = 0;
};

// Each returns a Win32 result. Names are NULL-able where the call allows it.
DWORD CreateKey(HKEY key, const char16_t* subKey, DWORD options, REGSAM desired, PHKEY result, LPDWORD disposition);
DWORD OpenKey(HKEY key, const char16_t* subKey, REGSAM desired, PHKEY result);
DWORD OpenUserHive(std::string_view user, REGSAM desired, PHKEY result);
DWORD CloseKey(HKEY key);
DWORD QueryValue(HKEY key, const char16_t* name, ValueRow& out);
DWORD SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, std::size_t size);
DWORD DeleteValue(HKEY key, const char16_t* name);
DWORD EnumKey(HKEY key, DWORD index, KeyRow& out);
DWORD EnumValue(HKEY key, DWORD index, ValueRow& out);
DWORD DeleteKey(HKEY key, const char16_t* subKey);
DWORD DeleteTree(HKEY key, const char16_t* subKey);
DWORD QueryInfo(HKEY key, KeyInfo& out);

// String data as the "A" calls give it: UTF-16LE bytes to UTF-8 bytes.
bool IsStringType(DWORD type);
std::vector<BYTE> AnsiFromWideData(const std::vector<BYTE>& wide);
std::vector<BYTE> WideFromAnsiData(const BYTE* data, std::size_t size);

}  // namespace lockvane::registry::detail

namespace lockvane::registry::detail {

// The buffer protocol shared by the UTF-16 and UTF-8 calls.
DWORD DeliverData(const std::vector<BYTE>& bytes, DWORD type, LPDWORD typeOut, LPBYTE data, LPDWORD dataSize);
template <typename Char, typename String>
DWORD DeliverName(const String& name, Char* out, LPDWORD size);
template <typename Char>
DWORD DeliverEmptyClass(Char* keyClass, LPDWORD classSize);
void DeliverTime(std::int64_t fileTime, PFILETIME out);

}  // namespace lockvane::registry::detail
