#include "platform/vdiskdriver/ntfs_bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lockvane::vdiskdriver {
namespace {

constexpr std::uint64_t kBitmapRecord = 6;  // $Bitmap's number in the MFT
constexpr std::uint32_t kAttributeList = 0x20;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint32_t kEnd = 0xFFFFFFFF;

std::uint64_t le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A run list's signed field of `bytes` bytes.
std::int64_t signedLe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = le(p, bytes);
  if (bytes < 8 && (p[bytes - 1] & 0x80) != 0) v |= ~std::uint64_t{0} << (8 * bytes);
  return static_cast<std::int64_t>(v);
}

// Puts back the sector ends the update sequence stands in for; false when
// one does not match (a torn or foreign record).
bool applyFixups(std::vector<std::uint8_t>& record, std::uint32_t sectorSize) {
  const std::size_t at = le(&record[4], 2);
  const std::size_t count = le(&record[6], 2);
  if (count < 2 || (count - 1) * sectorSize != record.size() || at + 2 * count > record.size()) return false;
  for (std::size_t i = 1; i < count; ++i) {
    std::uint8_t* end = &record[i * sectorSize - 2];
    if (end[0] != record[at] || end[1] != record[at + 1]) return false;
    end[0] = record[at + 2 * i];
    end[1] = record[at + 2 * i + 1];
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadNtfsBitmap(const DiskReader& read, std::uint64_t diskBytes) {
  std::uint8_t boot[512];
  if (!read(0, boot, sizeof boot) || std::memcmp(boot + 3, "NTFS    ", 8) != 0) return std::nullopt;
  const std::uint32_t sectorSize = static_cast<std::uint32_t>(le(boot + 0x0B, 2));
  const std::uint32_t sectorsPerCluster = boot[0x0D];
  if (sectorSize < 256 || sectorSize > 4096 || (sectorSize & (sectorSize - 1)) != 0 || sectorsPerCluster == 0 ||
      sectorsPerCluster > 128 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0)
    return std::nullopt;
  const std::uint64_t clusterSize = std::uint64_t{sectorSize} * sectorsPerCluster;
  const std::uint64_t totalSectors = le(boot + 0x28, 8);
  if (totalSectors == 0 || totalSectors > diskBytes / sectorSize) return std::nullopt;
  const std::uint64_t clusters = totalSectors * sectorSize / clusterSize;
  const std::uint64_t mftCluster = le(boot + 0x30, 8);
  const auto perRecord = static_cast<std::int8_t>(boot[0x40]);
  std::uint64_t recordSize = 0;
  if (perRecord > 0)
    recordSize = static_cast<std::uint64_t>(perRecord) * clusterSize;
  else if (perRecord >= -31)
    recordSize = std::uint64_t{1} << -perRecord;
  if (recordSize < sectorSize || recordSize > 65536 || recordSize % sectorSize != 0 || mftCluster >= clusters)
    return std::nullopt;

  // The first records of the MFT lie together at its start.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
  const std::uint64_t recordAt = mftCluster * clusterSize + kBitmapRecord * recordSize;
  if (recordAt + recordSize > diskBytes || !read(recordAt, record.data(), record.size())) return std::nullopt;
  if (std::memcmp(record.data(), "FILE", 4) != 0 || !applyFixups(record, sectorSize)) return std::nullopt;
  // In use, and the record it says it is.
  if ((le(&record[0x16], 2) & 1) == 0 || le(&record[0x2C], 4) != kBitmapRecord) return std::nullopt;

  const std::size_t used = le(&record[0x18], 4);
  std::size_t at = le(&record[0x14], 2);
  if (used > record.size()) return std::nullopt;
  while (at + 8 <= used) {
    const std::uint32_t type = static_cast<std::uint32_t>(le(&record[at], 4));
    if (type == kEnd) break;
    const std::size_t length = le(&record[at + 4], 4);
    if (length < 16 || at + length > used) return std::nullopt;
    // Its attributes may be elsewhere too: left to the tool.
    if (type == kAttributeList) return std::nullopt;
    const std::uint8_t* a = &record[at];
    if (type != kData || a[9] != 0) {
      at += length;
      continue;
    }
    const std::uint64_t wanted = (clusters + 7) / 8;
    if (a[8] == 0) {  // resident
      const std::size_t size = le(a + 0x10, 4);
      const std::size_t offset = le(a + 0x14, 2);
      if (offset + size > length || size < wanted) return std::nullopt;
      return std::string(reinterpret_cast<const char*>(a + offset), size);
    }
    if (length < 0x40 || le(a + 0x10, 8) != 0) return std::nullopt;  // not the whole attribute here
    // Compressed, encrypted or sparse data is not a bitmap's.
    if (le(a + 0x0C, 2) != 0) return std::nullopt;
    const std::uint64_t size = le(a + 0x30, 8);
    // Bytes past the initialised ones would read as zero: not a bitmap's.
    if (size < wanted || size > clusters || le(a + 0x38, 8) != size) return std::nullopt;
    // Read straight into its place: a large volume's bitmap is megabytes,
    // and every page a second buffer touches costs a fault.
    std::string bitmap(static_cast<std::size_t>(size), '\0');
    std::uint64_t filled = 0;
    std::size_t run = le(a + 0x20, 2);
    std::int64_t lcn = 0;
    while (run < length && a[run] != 0 && filled < size) {
      const int lengthBytes = a[run] & 0x0F;
      const int offsetBytes = a[run] >> 4;
      // A run without a place (sparse) has no bitmap in it.
      if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes == 0 || offsetBytes > 8 ||
          run + 1 + lengthBytes + offsetBytes > length)
        return std::nullopt;
      const std::uint64_t count = le(a + run + 1, lengthBytes);
      lcn += signedLe(a + run + 1 + lengthBytes, offsetBytes);
      if (count == 0 || lcn < 0 || static_cast<std::uint64_t>(lcn) >= clusters ||
          count > clusters - static_cast<std::uint64_t>(lcn))
        return std::nullopt;
      const std::uint64_t take = std::min<std::uint64_t>(count * clusterSize, size - filled);
      if (!read(static_cast<std::uint64_t>(lcn) * clusterSize, reinterpret_cast<std::uint8_t*>(bitmap.data() + filled),
                static_cast<std::size_t>(take)))
        return std::nullopt;
      filled += take;
      run += 1 + lengthBytes + offsetBytes;
    }
    if (filled != size) return std::nullopt;
    return bitmap;
  }
  return std::nullopt;
}

}  // namespace lockvane::vdiskdriver
