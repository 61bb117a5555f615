#pragma once
// The registry in process memory for fuzz targets that read values of it:
// each input is written as values of one key, in a store that starts empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"

namespace lockvane::test {

class FuzzRegistry {
 public:
  // Forgets everything a former input left.
  static void Reset() { registry::UseMemoryStore(true); }

  // Sets a value below HKLM; false when the key cannot be made.
  static bool Set(const char16_t* keyPath, const char16_t* name, DWORD type, const std::uint8_t* data,
                  std::size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const bool set = RegSetValueExW(key, name, 0, type, data, static_cast<DWORD>(size)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
  }
};

// Takes the inputs' bytes one framed piece at a time: a length byte, then
// that many bytes (fewer at the end).
class FuzzPieces {
 public:
  FuzzPieces(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::vector<std::uint8_t> piece() {
    const std::size_t length = byte();
    const std::size_t take = length < m_size - m_at ? length : m_size - m_at;
    std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + take);
    m_at += take;
    return out;
  }
  std::vector<std::uint8_t> rest() {
    std::vector<std::uint8_t> out(m_data + m_at, m_data + m_size);
    m_at = m_size;
    return out;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

}  // namespace lockvane::test
