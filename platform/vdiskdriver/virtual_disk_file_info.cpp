/*
 * Converts VirtualDiskFileInfo to and from a fixed little-endian byte layout. Fixed fields sit at
 * set offsets, followed by the name as UTF-16 code units from offset 590. SerializeFileInfo and
 * ParseFileInfo use the same offsets, so a struct round-trips. The destructor wipes the key
 * whenever an info is destroyed.
 */
#include "platform/vdiskdriver/virtual_disk_file_info.h"

#include <openssl/crypto.h>

namespace lockvane::vdiskdriver {

namespace {

// Writes the value low byte first through a 64-bit cast. For example, put<std::uint16_t>(p,
// 0x1234) gives p[0] = 0x34 and p[1] = 0x12.
template <typename T>
void put(std::uint8_t* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

// The inverse of put: sizeof(T) bytes, low byte first, assembled and then narrowed to T.
template <typename T>
T get(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

}  // namespace

VirtualDiskFileInfo::~VirtualDiskFileInfo() { OPENSSL_cleanse(key.data(), key.size()); }

// nameLength counts bytes, two per code unit. Above 0xFFFF it would not fit the 16-bit field at
// 588, so an empty vector is returned.
std::vector<std::uint8_t> SerializeFileInfo(const VirtualDiskFileInfo& info) {
  std::size_t nameLength = info.name.size() * 2;
  if (nameLength > 0xFFFF) return {};
  // The buffer is zero-filled, which leaves bytes 18-19, 54-55 and 577-579 zero. A 3-unit name
  // gives 590 + 6 + 1 = 597 bytes, the last being the one-byte terminator.
  std::vector<std::uint8_t> out(kFileInfoNameOffset + nameLength + 1, 0);
  put<std::uint64_t>(&out[0], info.size);
  put<std::uint64_t>(&out[8], info.used);
  out[16] = info.readOnly;
  out[17] = info.driveLetter;
  put<std::uint16_t>(&out[20], info.cipher);
  std::copy(info.key.begin(), info.key.end(), out.begin() + 22);
  put<std::uint32_t>(&out[56], info.keyLength);
  std::copy(info.extra.begin(), info.extra.end(), out.begin() + 60);
  put<std::uint32_t>(&out[572], info.extraLength);
  out[576] = info.mode;
  put<std::uint32_t>(&out[580], info.startSector);
  put<std::uint32_t>(&out[584], info.sectorCount);
  put<std::uint16_t>(&out[588], static_cast<std::uint16_t>(nameLength));
  for (std::size_t i = 0; i < info.name.size(); ++i) put<std::uint16_t>(&out[kFileInfoNameOffset + 2 * i], info.name[i]);
  return out;
}

std::optional<VirtualDiskFileInfo> ParseFileInfo(const std::uint8_t* bytes, std::size_t length) {
  // A null pointer or anything shorter than the fixed part is refused before any field is read.
  if (bytes == nullptr || length < kFileInfoNameOffset) return std::nullopt;
  std::size_t nameLength = get<std::uint16_t>(&bytes[588]);
  // An odd byte count cannot hold whole code units. Extra bytes after the name, such as a
  // terminator or the rest of a query buffer, are accepted.
  if (nameLength % 2 != 0 || length < kFileInfoNameOffset + nameLength) return std::nullopt;
  std::optional<VirtualDiskFileInfo> info(std::in_place);
  info->size = get<std::uint64_t>(&bytes[0]);
  info->used = get<std::uint64_t>(&bytes[8]);
  info->readOnly = bytes[16];
  info->driveLetter = bytes[17];
  info->cipher = get<std::uint16_t>(&bytes[20]);
  std::copy(bytes + 22, bytes + 22 + kFileInfoKeyBytes, info->key.begin());
  info->keyLength = get<std::uint32_t>(&bytes[56]);
  std::copy(bytes + 60, bytes + 60 + kFileInfoExtraBytes, info->extra.begin());
  info->extraLength = get<std::uint32_t>(&bytes[572]);
  info->mode = bytes[576];
  info->startSector = get<std::uint32_t>(&bytes[580]);
  info->sectorCount = get<std::uint32_t>(&bytes[584]);
  // The key and extra arrays are copied whole whatever their length fields say. A rejected info is
  // destroyed here, so its copied key is wiped.
  if (info->keyLength > kFileInfoKeyBytes || info->extraLength > kFileInfoExtraBytes) return std::nullopt;
  info->name.resize(nameLength / 2);
  for (std::size_t i = 0; i < nameLength / 2; ++i) info->name[i] = get<std::uint16_t>(&bytes[kFileInfoNameOffset + 2 * i]);
  return info;
}

}  // namespace lockvane::vdiskdriver
