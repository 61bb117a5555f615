/*
 * Tests QM_Format_FAT32 on sparse key images. Parameterized sizes check the layout from
 * Fat32LayoutFor and the boot sector fields, then run fsck.fat and mtools on the volume. Further
 * cases check the 201/202 refusals, the hidden-sectors flag with the FSInfo and FAT contents,
 * zeroing of stale sectors under an allocation cap, volumes under both ciphers, and that the
 * system disk stays unwritten. Each test builds its own TestDisks.
 */
#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"
#include "testsupport/allocation_probe.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

// Little-endian 32-bit read. Byte 3 is widened to DWORD first, so shifting it by 24 cannot
// overflow a signed int when its top bit is set.
DWORD le32(const std::vector<BYTE>& v, std::size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<DWORD>(v[at + 3]) << 24);
}

// fsck.fat and minfo on the byte range of a formatted volume.
void expectCleanFat32(const std::string& image, ULONGLONG offset, DWORD count, const std::string& label,
                      const std::string& scratch, const Fat32Layout& layout) {
  std::string copy = scratch + "/volume.img";
  // fsck.fat checks a whole file, so the volume's byte range is copied out. minfo and mdir read it
  // in place through the image@@offset form.
  testing::CopyRange(image, offset, static_cast<ULONGLONG>(count) * 512, copy);
  std::string out;
  EXPECT_EQ(testing::RunShell("fsck.fat -n " + copy + " 2>&1", &out), 0) << out;
  EXPECT_EQ(testing::RunShell("MTOOLS_SKIP_CHECK=1 minfo -i '" + image + "@@" + std::to_string(offset) + "' ::" + " 2>&1", &out), 0)
      << out;
  EXPECT_NE(out.find("FAT32\"\n"), std::string::npos) << out;  // the type field, NUL-padded
  EXPECT_NE(out.find("cluster size: " + std::to_string(layout.sectorsPerCluster) + " sectors"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Big fatlen=" + std::to_string(layout.fatSectors) + "\n"), std::string::npos) << out;
  // A volume without a label is expected to report NO NAME.
  EXPECT_NE(out.find("disk label=\"" + (label.empty() ? std::string("NO NAME") : label)), std::string::npos) << out;
  EXPECT_EQ(testing::RunShell("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "@@" + std::to_string(offset) + "' ::" + " 2>&1", &out), 0)
      << out;
  if (label.empty()) {
    EXPECT_NE(out.find("has no label"), std::string::npos) << out;
  } else {
    EXPECT_NE(out.find("is " + label), std::string::npos) << out;
  }
}

// count is the volume size in sectors. sectorsPerCluster and fatSectors are the layout expected
// for it. label may be null.
struct SizeCase {
  DWORD count;
  DWORD sectorsPerCluster;
  DWORD fatSectors;
  const char* label;
};

class Fat32Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Fat32Sizes, FormatsAVolumeTheCheckersAccept) {
  const SizeCase c = GetParam();
  const DWORD start = 63;
  testing::TestDisks disks;
  // The image holds start 63 plus count sectors, with a 10 MiB margin.
  std::string image = disks.addKey('K', (static_cast<ULONGLONG>(c.count) + 100) * 512 + 10 * kMiB);
  const Fat32Layout layout = Fat32LayoutFor(c.count);
  EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster);
  EXPECT_EQ(layout.fatSectors, c.fatSectors);
  // The volume serial at offset 67 must be the format time, so it is bracketed by times taken
  // before and after the call.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(QM_Format_FAT32('K', c.label, start, c.count, 0, 0, nullptr, 0), 0);
  std::vector<BYTE> boot = testing::ReadBytes(image, start * 512ull, 512);
  // BPB offsets: 13 sectors per cluster, 28 hidden sectors, 32 total sectors, 36 FAT size, 67
  // serial, 24 sectors per track, 26 heads.
  EXPECT_EQ(boot[13], c.sectorsPerCluster);
  EXPECT_EQ(le32(boot, 28), start);  // hidden sectors
  EXPECT_EQ(le32(boot, 32), c.count);
  EXPECT_EQ(le32(boot, 36), c.fatSectors);
  EXPECT_GE(le32(boot, 67), static_cast<DWORD>(before));
  EXPECT_LE(le32(boot, 67), static_cast<DWORD>(std::time(nullptr)));
  EXPECT_EQ(boot[24], 63);
  EXPECT_EQ(boot[26], 255);
  // The backup boot sector at relative sector 6 must equal the primary.
  EXPECT_EQ(testing::ReadBytes(image, (start + 6) * 512ull, 512), boot);
  std::string label = c.label ? std::string(c.label).substr(0, 11) : "";
  expectCleanFat32(image, start * 512ull, c.count, label, disks.machine().folder(), layout);
}

// For 67584 sectors (33 MiB), data starts at 32 reserved + 2 × 528 FAT sectors = 1088. The cluster
// size grows from 1 to 2, 4 and 8 sectors as the volume passes 128, 300 and 512 MiB in these
// cases.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Fat32Sizes,
    ::testing::Values(SizeCase{67584, 1, 528, "KEY"},                 // the smallest accepted: D = 1088
                      SizeCase{127 * 2048, 1, 2032, nullptr},
                      SizeCase{128 * 2048, 2, 1024, ""},
                      SizeCase{300 * 2048, 4, 1200, "LOCKVANEKEY12"},  // cut to 11 characters
                      SizeCase{512 * 2048, 8, 1024, "Mixed Case"}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return "Sectors" + std::to_string(info.param.count); });

// Every listed case must be refused with 201, before the disk is touched. A letter with no disk
// gives 202.
TEST(Fat32Format, ArgumentsAndRangesRefusedWith201And202) {
  testing::TestDisks disks;
  disks.addKey('K', 64 * kMiB);
  const DWORD total = static_cast<DWORD>(testing::TotalSectors(64 * kMiB));
  BYTE key[32] = {1};
  struct Case {
    DWORD start;
    DWORD count;
    WORD cipher;
    const BYTE* key;
    LONG keyLength;
    LONG result;
  } cases[] = {
      {0, 67583, 0, nullptr, 0, 201},           // below 33 MiB
      {0, 67584, 3, key, 16, 201},              // unknown cipher
      {0, 67584, 2, key, 33, 201},              // key too long
      {0, 67584, 2, key, -1, 201},
      {0, 67584, 2, nullptr, 16, 201},          // missing key
      {0, 67584, 0, nullptr, 16, 201},          // a key length without a key
      {total - 67583, 67584, 0, nullptr, 0, 201},  // past the end
      {0xFFFFFFFFu, 67584, 0, nullptr, 0, 201},    // wraps in 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QM_Format_FAT32('K', "X", c.start, c.count, 0, c.cipher, c.key, c.keyLength), c.result)
        << c.start << " " << c.count << " " << c.cipher << " " << c.keyLength;
  }
  EXPECT_EQ(QM_Format_FAT32('Q', "X", 0, 67584, 0, 0, nullptr, 0), 202);
  // A range ending exactly at the last sector is accepted, with the flag set and an AES-256 key.
  EXPECT_EQ(QM_Format_FAT32('K', "X", total - 67584, 67584, 1, 2, key, 32), 0);
}

// With the hidden-sectors flag set, the BPB's hidden-sectors field is 0 even though the volume
// starts at sector 100.
TEST(Fat32Format, HiddenSectorsFlagAndNoLabelEntry) {
  testing::TestDisks disks;
  std::string image = disks.addKey('K', 64 * kMiB);
  ASSERT_EQ(QM_Format_FAT32('K', nullptr, 100, 67584, 1, 0, nullptr, 0), 0);
  std::vector<BYTE> boot = testing::ReadBytes(image, 100 * 512, 512);
  EXPECT_EQ(le32(boot, 28), 0u);
  // No label: the root directory's first sector stays empty.
  EXPECT_EQ(testing::ReadBytes(image, (100 + 1088) * 512, 512), std::vector<BYTE>(512, 0));
  // FSInfo holds its lead signature at 0, an unknown free count of 0xFFFFFFFF at 488, and
  // next-free cluster 2 at 492.
  std::vector<BYTE> fsinfo = testing::ReadBytes(image, 101 * 512, 512);
  EXPECT_EQ(le32(fsinfo, 0), 0x41615252u);
  EXPECT_EQ(le32(fsinfo, 488), 0xFFFFFFFFu);
  EXPECT_EQ(le32(fsinfo, 492), 2u);
  // FAT entry 0 carries the media marker. Entry 2 ends the chain of the root cluster. The second
  // FAT, 528 sectors later, must match.
  std::vector<BYTE> fat = testing::ReadBytes(image, (100 + 32) * 512, 12);
  EXPECT_EQ(le32(fat, 0), 0x0FFFFFF8u);
  EXPECT_EQ(le32(fat, 8), 0x0FFFFFFFu);
  EXPECT_EQ(testing::ReadBytes(image, (100 + 32 + 528) * 512, 12), fat);
}

// Stale bytes where the FATs and the root cluster go are always zeroed: the
// run is written in pieces, so no large buffer is needed for it.
TEST(Fat32Format, StaleSectorsAreZeroedWithoutALargeBuffer) {
  testing::TestDisks disks;
  std::string image = disks.addKey('K', 64 * kMiB);
  // 32 reserved sectors plus two FATs of 528 sectors make 1088, and one more sector is the
  // one-sector root cluster.
  const DWORD zeroed = 1088 + 1;  // reserved sectors, both FATs, the root cluster
  testing::WriteBytes(image, 100 * 512, std::vector<BYTE>(zeroed * 512, 0xAB));
  {
    lockvane::testing::AllocationProbe probe;
    // 1089 sectors × 512 is about 544 KiB, over twice the cap, so the format cannot zero the run
    // in one buffer.
    probe.failAbove(256 * 1024);  // the whole run is 544 KiB
    ASSERT_EQ(QM_Format_FAT32('K', nullptr, 100, 67584, 0, 0, nullptr, 0), 0);
  }
  const std::vector<BYTE> written = testing::ReadBytes(image, 100 * 512, zeroed * 512);
  // Relative sectors kept: 0–2 and their backups 6–8, plus the first sector of each FAT (32 and
  // 560). Every other sector must have lost the 0xAB fill.
  const std::set<DWORD> kept = {0, 1, 2, 6, 7, 8, 32, 32 + 528};  // boot, FSInfo, first FAT sectors
  for (DWORD s = 0; s < zeroed; ++s) {
    if (kept.count(s) != 0) continue;
    const auto begin = written.begin() + s * 512;
    ASSERT_TRUE(std::all_of(begin, begin + 512, [](BYTE b) { return b == 0; })) << "sector " << s;
  }
  std::string out;
  std::string copy = disks.machine().folder() + "/volume.img";
  testing::CopyRange(image, 100 * 512, 67584ull * 512, copy);
  EXPECT_EQ(testing::RunShell("fsck.fat -n " + copy + " 2>&1", &out), 0) << out;
}

TEST(Fat32Format, EnciphersEverySectorAtItsOwnPosition) {
  for (WORD cipher : {WORD{1}, WORD{2}}) {
    testing::TestDisks disks;
    std::string image = disks.addKey('K', 80 * kMiB);
    std::vector<BYTE> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(0x40 + i);
    const DWORD start = 2000, count = 70000;
    ASSERT_EQ(QM_Format_FAT32('K', "SECRET", start, count, 1, cipher, key.data(), 32), 0);
    std::vector<BYTE> raw = testing::ReadBytes(image, start * 512ull, 512);
    // The boot signature byte is not 0x55 on disk, which shows the boot sector was stored
    // enciphered.
    EXPECT_NE(raw[510], 0x55);
    // Decipher the whole range in place at its disk positions, then check it.
    std::string plain = disks.machine().folder() + "/plain.img";
    testing::CopyRange(image, start * 512ull, count * 512ull, plain);
    const Fat32Layout layout = Fat32LayoutFor(count);
    // Only the written head, reserved sectors through the root cluster, is deciphered. That is all
    // the checkers need.
    const std::size_t written = (layout.dataStart + layout.sectorsPerCluster) * 512;
    std::vector<BYTE> head = testing::ReadBytes(plain, 0, written);
    // The stream is keyed by the byte position on the disk, so deciphering starts at start × 512,
    // not at 0.
    ApplySectorCipher(cipher, start * 512ll, key.data(), 32, head.data(), head.size());
    testing::WriteBytes(plain, 0, head);
    std::string out;
    EXPECT_EQ(testing::RunShell("fsck.fat -n " + plain + " 2>&1", &out), 0) << cipher << out;
    EXPECT_EQ(testing::RunShell("MTOOLS_SKIP_CHECK=1 mdir -i " + plain + " ::" + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("is SECRET"), std::string::npos) << out;
  }
}

TEST(Fat32Format, TheWindowsDiskIsNeverWritten) {
  testing::TestDisks disks;
  std::string image = disks.addSystemDisk();
  LONG rc = QM_Format_FAT32('C', "X", 63, 67584, 0, 0, nullptr, 0);
  // Writing to the Windows disk must fail as 203 or 204 and leave sector 63 all zero.
  EXPECT_TRUE(rc == 203 || rc == 204) << rc;
  EXPECT_EQ(testing::ReadBytes(image, 63 * 512, 512), std::vector<BYTE>(512, 0));
}

}  // namespace
}  // namespace lockvane::disklib
