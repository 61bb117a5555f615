// An empty FAT32 file system written sector by sector into a range of the
// physical disk, optionally enciphered with a sector stream.
#include <algorithm>
#include <ctime>
#include <cstring>
#include <new>
#include <vector>

#include "disklib/boot_code.h"
#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "platform/win32/export_boundary.h"

namespace lockvane::disklib {
namespace {

// Ranges smaller than this are refused with 201.
constexpr DWORD kMinimumSectors = 67584;  // 33 MiB
constexpr DWORD kReservedSectors = 32;
constexpr DWORD kZeroPieceSectors = 256;  // 128 KiB

void putLe16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void putLe32(BYTE* p, DWORD v) {
  putLe16(p, static_cast<WORD>(v));
  putLe16(p + 2, static_cast<WORD>(v >> 16));
}

// Chooses the cluster size from the range's size in MiB (2048 sectors each). For example, 409600
// sectors is 200 MiB, which gives 2 sectors per cluster.
DWORD sectorsPerClusterFor(DWORD count) {
  DWORD mib = count / 2048;
  if (mib < 128) return 1;
  if (mib < 256) return 2;
  if (mib < 512) return 4;
  return 8;
}

struct Writer {
  char letter;
  WORD cipher;
  const BYTE* key;
  LONG keyLength;
  // Enciphers a copy at its own disk position, then writes it.
  bool write(DWORD sector, const std::vector<BYTE>& data) const {
    // Working on a copy lets one buffer, such as the boot sector, be written at two positions.
    // Each write is enciphered for its own offset, and the original is never altered.
    std::vector<BYTE> copy = data;
    ApplySectorCipher(cipher, static_cast<std::int64_t>(sector) * kSectorSize, key, keyLength, copy.data(),
                      copy.size());
    return SectorIo(letter, sector, static_cast<DWORD>(copy.size() / kSectorSize), copy.data(), true);
  }
};

}  // namespace

Fat32Layout Fat32LayoutFor(DWORD count) {
  Fat32Layout l;
  l.sectorsPerCluster = sectorsPerClusterFor(count);
  // One 4-byte FAT entry per cluster gives 128 entries per sector. Clusters are counted over the
  // whole range, so the FAT comes out slightly large. For the minimum 67584 sectors: 1 sector per
  // cluster, 528 FAT sectors, and data start 32 + 2 × 528 = 1088.
  l.fatSectors = count / (l.sectorsPerCluster * 128);
  l.dataStart = kReservedSectors + 2 * l.fatSectors;
  return l;
}

}  // namespace lockvane::disklib

using namespace lockvane::disklib;

QMDISK_API LONG QM_Format_FAT32(char letter, const char* label, DWORD start, DWORD count, BYTE hiddenSectorsFlag,
                                WORD cipher, const BYTE* key, LONG keyLength) try {
  // Accepts cipher 0 with no key, or a cipher up to 2 with a non-null key of 0 to 32 bytes.
  // Anything else returns 201.
  bool argsOk = (cipher == 0 && keyLength == 0) || (cipher <= 2 && keyLength >= 0 && keyLength <= 32 && key);
  if (!argsOk) return 201;
  ULONGLONG total = 0;
  DWORD sectorsPerTrack = 0;
  if (!ResolvePhysicalDrive(letter, nullptr, &total, &sectorsPerTrack, nullptr)) return 202;
  // The range must lie inside the disk. The sum is taken in 64 bits so that start plus count
  // cannot wrap.
  if (static_cast<ULONGLONG>(start) + count > total || count < kMinimumSectors) return 201;

  const Fat32Layout layout = Fat32LayoutFor(count);
  const Writer out{letter, cipher, key, keyLength};

  std::vector<BYTE> boot(kSectorSize, 0);
  // The short jump lands at offset 2 + 0x58 = 90. The 420-byte boot program sits there and fills
  // the sector up to the signature at 510.
  const BYTE jump[3] = {0xEB, 0x58, 0x90};
  std::memcpy(&boot[0], jump, 3);
  std::memcpy(&boot[3], "MSDOS5.0", 8);
  putLe16(&boot[11], 512);
  boot[13] = static_cast<BYTE>(layout.sectorsPerCluster);
  putLe16(&boot[14], kReservedSectors);
  boot[16] = 2;
  boot[21] = 0xF8;
  putLe16(&boot[24], static_cast<WORD>(sectorsPerTrack));
  putLe16(&boot[26], 255);
  // With flag 1 the hidden-sectors field is 0 instead of the range's start; QM_SetPartition passes
  // 1 for its unlisted second partition.
  putLe32(&boot[28], hiddenSectorsFlag == 1 ? 0 : start);
  putLe32(&boot[32], count);
  putLe32(&boot[36], layout.fatSectors);
  putLe32(&boot[44], 2);
  putLe16(&boot[48], 1);
  putLe16(&boot[50], 6);
  boot[64] = 0x80;
  boot[66] = 0x29;
  putLe32(&boot[67], static_cast<DWORD>(std::time(nullptr)));
  // The boot sector carries the same label as the root directory (or the
  // usual "NO NAME"), as checkers and Windows expect of a FAT32 volume.
  std::memcpy(&boot[71], "NO NAME    ", 11);
  if (label && *label) {
    std::memset(&boot[71], ' ', 11);
    std::size_t n = std::strlen(label);
    std::memcpy(&boot[71], label, n < 11 ? n : 11);
  }
  std::memcpy(&boot[82], "FAT32\0\0\0", 8);
  std::vector<BYTE> program = Fat32BootProgram();
  std::memcpy(&boot[90], program.data(), program.size());
  boot[510] = 0x55;
  boot[511] = 0xAA;

  // Reserved sectors, both FATs and the root cluster, zeroed in pieces of a
  // fixed size: a volume with stale FAT sectors would not be empty, so this
  // step is never skipped, whatever the volume's size.
  {
    // For the minimum range this zeroes 1088 + 1 = 1089 sectors, written as four 256-sector pieces
    // and one of 65. Each piece is enciphered at its own absolute sector.
    const DWORD zeroSectors = layout.dataStart + layout.sectorsPerCluster;
    std::vector<BYTE> zeros;
    try {
      zeros.assign(static_cast<std::size_t>(std::min(zeroSectors, kZeroPieceSectors)) * kSectorSize, 0);
    } catch (const std::bad_alloc&) {
      return 203;
    }
    for (DWORD done = 0; done < zeroSectors;) {
      const DWORD n = std::min(zeroSectors - done, kZeroPieceSectors);
      zeros.resize(static_cast<std::size_t>(n) * kSectorSize);
      if (!out.write(start + done, zeros)) return 203;
      done += n;
    }
  }

  std::vector<BYTE> fsinfo(kSectorSize, 0);
  // Writes the FSInfo lead and structure signatures, marks the free count as unknown (all ones),
  // and sets the next-free hint to cluster 2, the root.
  putLe32(&fsinfo[0], 0x41615252);
  putLe32(&fsinfo[484], 0x61417272);
  putLe32(&fsinfo[488], 0xFFFFFFFF);
  putLe32(&fsinfo[492], 2);
  putLe32(&fsinfo[508], 0xAA550000);

  std::vector<BYTE> third(kSectorSize, 0);
  third[510] = 0x55;
  third[511] = 0xAA;

  std::vector<BYTE> fat(kSectorSize, 0);
  // FAT entries 0 and 1 are reserved; entry 2 ends the root cluster's one-cluster chain.
  putLe32(&fat[0], 0x0FFFFFF8);
  putLe32(&fat[4], 0x0FFFFFFF);
  putLe32(&fat[8], 0x0FFFFFFF);

  // Boot, FSInfo and the third sector go to reserved sectors 0–2, with backups at 6–8. The FAT
  // sector goes to the start of each FAT copy. Each write has its own error code, 204 to 211.
  const struct {
    DWORD sector;
    const std::vector<BYTE>* data;
    LONG code;
  } steps[] = {
      {start, &boot, 204},
      {start + 6, &boot, 205},
      {start + 1, &fsinfo, 206},
      {start + 7, &fsinfo, 207},
      {start + 2, &third, 208},
      {start + 8, &third, 209},
      {start + kReservedSectors, &fat, 210},
      {start + kReservedSectors + layout.fatSectors, &fat, 211},
  };
  for (const auto& step : steps) {
    if (!out.write(step.sector, *step.data)) return step.code;
  }

  if (label && *label) {
    std::vector<BYTE> root(kSectorSize, 0);
    std::memset(&root[0], ' ', 11);
    std::size_t n = std::strlen(label);
    std::memcpy(&root[0], label, n < 11 ? n : 11);
    // Attribute 0x08 makes this first root entry the volume label.
    root[11] = 0x08;
    if (!out.write(start + layout.dataStart, root)) return 212;
  }
  return 0;
} catch (...) {
  return lockvane::win32::FailFromException<LONG>(203);
}
