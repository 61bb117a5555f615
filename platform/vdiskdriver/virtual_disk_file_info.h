#pragma once
// VirtualDiskFileInfo: what IOCTL_FILE_DISK_OPEN_FILE carries to the driver
// and IOCTL_FILE_DISK_QUERY_FILE returns. Little-endian, name at offset 590.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lockvane::vdiskdriver {

constexpr std::size_t kFileInfoNameOffset = 590;
constexpr std::size_t kFileInfoKeyBytes = 32;
constexpr std::size_t kFileInfoExtraBytes = 512;
constexpr std::size_t kFileInfoQueryBytes = 852;   // the answer buffer of a query
constexpr std::size_t kFileInfoQueryMinimum = 592; // a shorter answer is refused

struct VirtualDiskFileInfo {
  std::uint64_t size = 0;
  std::uint64_t used = 0;
  std::uint8_t readOnly = 0;
  std::uint8_t driveLetter = 0;
  std::uint16_t cipher = 0;
  std::array<std::uint8_t, kFileInfoKeyBytes> key{};
  std::uint32_t keyLength = 0;
  std::array<std::uint8_t, kFileInfoExtraBytes> extra{};
  std::uint32_t extraLength = 0;
  std::uint8_t mode = 0;
  std::uint32_t startSector = 0;
  std::uint32_t sectorCount = 0;
  std::u16string name;  // NT path, without terminator

  ~VirtualDiskFileInfo();  // wipes the key
};

// 590 + nameLength + 1 bytes, as the driver takes them (the name's terminator
// is cut to one byte). Empty on a name longer than 65535 bytes.
std::vector<std::uint8_t> SerializeFileInfo(const VirtualDiskFileInfo& info);

// Accepts any length that holds the fixed part and nameLength bytes of name;
// the terminator is not required. Refuses key or extra lengths over their
// fields.
std::optional<VirtualDiskFileInfo> ParseFileInfo(const std::uint8_t* bytes, std::size_t length);

}  // namespace lockvane::vdiskdriver
