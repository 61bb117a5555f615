/*
 * Converts between hex text and byte vectors for tests. fromHex pairs hex digits in order,
 * whatever separates them, and toHex writes two lowercase digits per byte.
 */
#pragma once
// Hex text to bytes and back, for writing test vectors.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lockvane::crypto::test {

// Any character that is not a hex digit is skipped, even between the two digits of one byte; an
// odd digit left over at the end is dropped.
inline std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // -1 means no high nibble is pending; otherwise it holds the first digit of the current byte.
  int high = -1;
  for (char c : hex) {
    const int value = nibble(c);
    if (value < 0) continue;  // spaces group the vectors for reading
    if (high < 0) {
      high = value;
    } else {
      // Two digits "a" and "5" give 10 << 4 | 5 = 0xa5.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return bytes;
}

inline std::string toHex(const std::uint8_t* data, std::size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < len; ++i) {
    // The high nibble comes first, so 0xa5 becomes "a5".
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0xF]);
  }
  return text;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) { return toHex(bytes.data(), bytes.size()); }

}  // namespace lockvane::crypto::test
