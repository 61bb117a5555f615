/*
 * Reads and writes the fixed-width little-endian integers and UTF-16 text of stored records one
 * byte at a time, so results do not depend on the host's byte order or on alignment. Callers must
 * supply at least 2, 4 or 8 bytes, or 2 bytes per UTF-16 unit, because nothing here checks bounds.
 */
#pragma once
// Little-endian fields of stored records.
#include <cstddef>
#include <cstdint>

namespace lockvane::core {

inline std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// The low four bytes come first, so bytes 01 02 03 04 05 06 07 08 read back as 0x0807060504030201.
inline std::uint64_t GetLe64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(GetLe32(p)) | static_cast<std::uint64_t>(GetLe32(p + 4)) << 32;
}
inline void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutLe64(std::uint8_t* p, std::uint64_t v) {
  PutLe32(p, static_cast<std::uint32_t>(v));
  PutLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// UTF-16 text of `units` units stored little-endian.
inline void GetUtf16(const std::uint8_t* p, char16_t* out, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(GetLe16(p + 2 * i));
}
inline void PutUtf16(std::uint8_t* p, const char16_t* in, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) PutLe16(p + 2 * i, in[i]);
}

}  // namespace lockvane::core
