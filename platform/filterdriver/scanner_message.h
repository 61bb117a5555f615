#pragma once
// The message on the file-filter driver's port. The driver on Windows reads
// the data word and the path out of the sender's memory; across processes
// they travel inside the message instead, with a flag telling which are set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lockvane::filterdriver {

constexpr std::size_t kScannerPathUnits = 520;
constexpr std::size_t kScannerMessageSize = 12 + kScannerPathUnits * 2;
static_assert(kScannerMessageSize == 1052);

// Replies are one u32: 0 (S_OK) when the driver took the message.
constexpr std::uint32_t kScannerStatusOk = 0;
constexpr std::uint32_t kScannerStatusInvalidParameter = 0xC000000D;

struct ScannerCommandMessage {
  std::uint16_t command = 0;
  std::uint16_t value = 0;
  bool hasData = false;
  bool hasPath = false;
  std::uint32_t data = 0;
  std::array<char16_t, kScannerPathUnits> path{};  // NUL-terminated when hasPath
};

// Layout: u16 command, u16 value, u8 hasData, u8 hasPath, u16 0, u32 data,
// 520 UTF-16 units of path; little-endian.
std::vector<std::uint8_t> Serialize(const ScannerCommandMessage& message);
std::optional<ScannerCommandMessage> Parse(const std::uint8_t* bytes, std::size_t length);

}  // namespace lockvane::filterdriver
