/*
 * Converts ScannerCommandMessage to and from its fixed 1052-byte little-endian form. Serialize
 * zero-fills first, so bytes 6 and 7 are always 0. Parse refuses anything but an exact-size buffer
 * with valid flags.
 */
#include "platform/filterdriver/scanner_message.h"

namespace lockvane::filterdriver {

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Low byte first: {0x02, 0x01} reads as 0x0102.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> Serialize(const ScannerCommandMessage& m) {
  std::vector<std::uint8_t> out(kScannerMessageSize, 0);
  put16(&out[0], m.command);
  put16(&out[2], m.value);
  out[4] = m.hasData ? 1 : 0;
  out[5] = m.hasPath ? 1 : 0;
  put32(&out[8], m.data);
  for (std::size_t i = 0; i < kScannerPathUnits; ++i) put16(&out[12 + 2 * i], m.path[i]);
  return out;
}

std::optional<ScannerCommandMessage> Parse(const std::uint8_t* bytes, std::size_t length) {
  // Flag bytes must be exactly 0 or 1, so a 2 is refused rather than read as true; bytes 6 and 7
  // are not checked.
  if (bytes == nullptr || length != kScannerMessageSize || bytes[4] > 1 || bytes[5] > 1) return std::nullopt;
  ScannerCommandMessage m;
  m.command = get16(&bytes[0]);
  m.value = get16(&bytes[2]);
  m.hasData = bytes[4] == 1;
  m.hasPath = bytes[5] == 1;
  m.data = get32(&bytes[8]);
  for (std::size_t i = 0; i < kScannerPathUnits; ++i) m.path[i] = get16(&bytes[12 + 2 * i]);
  if (m.hasPath && m.path[kScannerPathUnits - 1] != 0) return std::nullopt;  // must be terminated
  return m;
}

}  // namespace lockvane::filterdriver
