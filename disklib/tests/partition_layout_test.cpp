/*
 * Tests QM_SetPartition and the hidden-area calls on a 200 MiB key. The fixture builds partition 1
 * of 100 MiB, a 16 MiB hidden area at the end of the disk, and a 50 MiB second partition under the
 * AES stream right after partition 1. The tests check the sizes read back, the MBR and descriptor,
 * both partitions, hidden-sector round trips under each cipher, refused ranges, and how a broken
 * signature or descriptor invalidates the layout.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "disklib/tests/test_disks.h"
#include "platform/drives/dos_devices.h"

namespace lockvane::disklib {
namespace {

using testing::kMiB;

constexpr ULONGLONG kDiskBytes = 200 * kMiB;

DWORD le32(const std::vector<BYTE>& v, std::size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<DWORD>(v[at + 3]) << 24);
}

// Bytes 0x90 to 0xAF. This AES-256 key prepares the second partition, and the tests use it again
// to decipher it.
std::vector<BYTE> secondKey() {
  std::vector<BYTE> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(0x90 + i);
  return key;
}

// The key of the usual example: partition 1 of 100 MiB, a hidden area of
// 16 MiB and a second partition of 50 MiB on a 200 MiB sparse image.
class PreparedKey : public ::testing::Test {
 protected:
  void SetUp() override {
    m_image = m_disks.addKey('K', kDiskBytes);
    std::vector<BYTE> key = secondKey();
    ASSERT_EQ(QM_SetPartition('K', "LOCKVANE", "SECOND", 0, 100, 16, 50, 1, 0, key.data(), 32, 1), 0);
  }
  testing::TestDisks m_disks;
  std::string m_image;
  // Total sectors of the 200 MiB image, as the test disks report them.
  const DWORD m_total = static_cast<DWORD>(testing::TotalSectors(kDiskBytes));
};

TEST_F(PreparedKey, DescriptorAndSizesReadBack) {
  DWORD hs = 0, hl = 0, ss = 0, sl = 0;
  ASSERT_EQ(QM_GetHiddenAreaInfo('K', &hs, &hl, &ss, &sl), 1);
  // 16 MiB is 32768 sectors, placed at the very end of the disk.
  EXPECT_EQ(hs, m_total - 32768);
  EXPECT_EQ(hl, 32768u);
  // The second partition starts right after partition 1: 63 + 100 × 2048 = 204863. Its 50 MiB are
  // 102400 sectors.
  EXPECT_EQ(ss, 63u + 100 * 2048);
  EXPECT_EQ(sl, 102400u);
  DWORD count = 0;
  ASSERT_EQ(QM_HiddenAreaSectorsNumber('K', &count), 1);
  EXPECT_EQ(count, 32768u);
  // Every output may be null.
  EXPECT_EQ(QM_GetHiddenAreaInfo('K', nullptr, nullptr, nullptr, nullptr), 1);
  LONG total = 0, table = 0, hidden = 0, second = 0;
  ASSERT_EQ(QM_GetPartition('K', &total, &table, &hidden, &second), 1);
  // Sizes are reported in MiB: 2048 sectors of 512 bytes make one MiB, hence the shift by 11.
  EXPECT_EQ(total, static_cast<LONG>(m_total >> 11));
  EXPECT_EQ(table, 100);
  EXPECT_EQ(hidden, 16);
  EXPECT_EQ(second, 50);
}

TEST_F(PreparedKey, BootRecordsAndPartitionOne) {
  std::vector<BYTE> mbr = testing::ReadBytes(m_image, 0, 512);
  // Boot flag 1 is stored as 0x80, with type 0x0C (FAT32 LBA). The LBA start is 63, and the
  // little-endian count 0x00032000 is 204800 sectors, or 100 MiB.
  const BYTE entry[16] = {0x80, 0x01, 0x01, 0x00, 0x0C, 0xFE, 0x7F, 0xEF, 63, 0, 0, 0, 0x00, 0x20, 0x03, 0x00};
  EXPECT_EQ(std::memcmp(&mbr[446], entry, 16), 0);
  // The other three entries stay empty, so the second partition does not appear in the table.
  EXPECT_EQ(std::vector<BYTE>(mbr.begin() + 462, mbr.begin() + 510), std::vector<BYTE>(48, 0));
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
  EXPECT_NE(mbr[0], 0);  // a boot program is there
  // Sector 6 holds a copy of the MBR.
  EXPECT_EQ(testing::ReadBytes(m_image, 6 * 512, 512), mbr);
  std::vector<BYTE> descriptor = testing::ReadBytes(m_image, 512, 512);
  // The descriptor in sector 1 stores words XORed with kDescriptorConstant: the constant itself at
  // 0, the start at 4 and the length at 8. Bytes from 20 onward are zero.
  EXPECT_EQ(le32(descriptor, 0), kDescriptorConstant);
  EXPECT_EQ(le32(descriptor, 8), 32768u ^ kDescriptorConstant);
  EXPECT_EQ(std::vector<BYTE>(descriptor.begin() + 20, descriptor.end()), std::vector<BYTE>(492, 0));

  // Partition 1 is a clean FAT32 volume, and the machine now shows it on K:.
  std::string out;
  std::string part = m_disks.machine().folder() + "/part1.img";
  testing::CopyRange(m_image, 63 * 512, 100 * kMiB, part);
  EXPECT_EQ(testing::RunShell("fsck.fat -n " + part + " 2>&1", &out), 0) << out;
  // 32256 is 63 × 512, the byte offset of partition 1.
  EXPECT_EQ(testing::RunShell("MTOOLS_SKIP_CHECK=1 mdir -i '" + m_image + "@@32256' ::" + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("is LOCKVANE"), std::string::npos) << out;
  WCHAR fs[16] = {};
  WCHAR label[16] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"K:\\", label, 16, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(std::u16string(fs), u"FAT32");
  EXPECT_EQ(std::u16string(label), u"LOCKVANE");
}

TEST_F(PreparedKey, SecondPartitionIsFat32UnderTheAesCounterStream) {
  const DWORD start = 63 + 100 * 2048, count = 102400;
  std::vector<BYTE> raw = testing::ReadBytes(m_image, start * 512ull, 512);
  // The signature byte is not 0x55 on disk, which shows the second partition is stored enciphered.
  EXPECT_NE(raw[510], 0x55);
  std::string part = m_disks.machine().folder() + "/part2.img";
  testing::CopyRange(m_image, start * 512ull, count * 512ull, part);
  const Fat32Layout layout = Fat32LayoutFor(count);
  std::vector<BYTE> head = testing::ReadBytes(part, 0, (layout.dataStart + layout.sectorsPerCluster) * 512);
  std::vector<BYTE> key = secondKey();
  // Deciphering uses disk byte positions, starting at start × 512.
  ApplySectorCipher(2, start * 512ll, key.data(), 32, head.data(), head.size());
  testing::WriteBytes(part, 0, head);
  EXPECT_EQ(le32(head, 28), 0u);  // hidden sectors 0 for the second partition
  std::string out;
  EXPECT_EQ(testing::RunShell("fsck.fat -n " + part + " 2>&1", &out), 0) << out;
  EXPECT_EQ(testing::RunShell("MTOOLS_SKIP_CHECK=1 mdir -i " + part + " ::" + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("is SECOND"), std::string::npos) << out;
}

TEST_F(PreparedKey, HiddenSectorsRoundTripUnderBothLayers) {
  std::vector<BYTE> key(16, 0x3C);
  std::vector<BYTE> data(512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 3 + 1);
  // Each cipher writes its own index (5, 6, 7), so all three results can be checked afterward.
  for (WORD cipher : {WORD{0}, WORD{1}, WORD{2}}) {
    const DWORD index = 5 + cipher;
    ASSERT_EQ(QM_WriteHiddenSector('K', index, 1, data.data(), cipher, key.data(), 16), 1) << cipher;
    std::vector<BYTE> back(512);
    ASSERT_EQ(QM_ReadHiddenSector('K', index, 1, back.data(), cipher, key.data(), 16), 1) << cipher;
    EXPECT_EQ(back, data) << cipher;
    std::vector<BYTE> raw = testing::ReadBytes(m_image, (m_total - 32768ull + index) * 512, 512);
    // Even cipher 0 differs on disk, because the serial's outer layer is always applied for this
    // key.
    EXPECT_NE(raw, data) << cipher;  // the serial's layer at least
    if (cipher == 2) {
      // Read without the caller's layer: neither the data nor the raw sector.
      ASSERT_EQ(QM_ReadHiddenSector('K', index, 1, back.data(), 0, nullptr, 0), 1);
      EXPECT_NE(back, data);
      EXPECT_NE(back, raw);
    }
  }
  // The outer layer is RC4 keyed with the serial text.
  std::vector<BYTE> raw = testing::ReadBytes(m_image, (m_total - 32768ull + 5) * 512, 512);
  std::string serial = testing::kKeySerial;
  // The outer RC4 position counts from the start of the hidden area: hidden sector 5 is at 5 × 512
  // = 2560, not at its disk offset.
  ApplySectorCipher(1, 5 * 512, reinterpret_cast<const BYTE*>(serial.data()), static_cast<LONG>(serial.size()),
                    raw.data(), raw.size());
  EXPECT_EQ(raw, data);
}

TEST_F(PreparedKey, MultiSectorRunsKeepTheirPositions) {
  std::vector<BYTE> key(32, 0x11);
  std::vector<BYTE> data(9 * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i ^ (i >> 8));
  // Nine sectors are written as one run. Reading index 104 alone must give bytes 4 × 512 onward,
  // so each sector is enciphered at its own position.
  ASSERT_EQ(QM_WriteHiddenSector('K', 100, 9, data.data(), 2, key.data(), 32), 1);
  std::vector<BYTE> sector(512);
  ASSERT_EQ(QM_ReadHiddenSector('K', 104, 1, sector.data(), 2, key.data(), 32), 1);
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + 4 * 512));
}

TEST_F(PreparedKey, RangesOutsideTheHiddenAreaAreRefused) {
  std::vector<BYTE> buf(4 * 512, 0xAB);
  const std::vector<BYTE> before = buf;
  struct Case {
    DWORD index;
    LONG count;
  } cases[] = {{32767, 2}, {32768, 1}, {0xFFFFFFFFu, 2}, {0, 0}, {0, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(QM_ReadHiddenSector('K', c.index, c.count, buf.data(), 0, nullptr, 0), 0) << c.index;
    // A refused read leaves the buffer untouched.
    EXPECT_EQ(buf, before);
    EXPECT_EQ(QM_WriteHiddenSector('K', c.index, c.count, buf.data(), 0, nullptr, 0), 0) << c.index;
  }
  // The last sector alone is in range.
  EXPECT_EQ(QM_ReadHiddenSector('K', 32767, 1, buf.data(), 0, nullptr, 0), 1);
}

TEST_F(PreparedKey, ABrokenSignatureOrDescriptorInvalidatesTheLayout) {
  std::vector<BYTE> sig = {0x55, 0x00};
  // Byte 511 becomes 0x00, breaking the MBR signature. The hidden-area calls then fail, and the
  // info call zeroes its outputs.
  testing::WriteBytes(m_image, 510, sig);
  DWORD hl = 7;
  EXPECT_EQ(QM_GetHiddenAreaInfo('K', nullptr, &hl, nullptr, nullptr), 0);
  EXPECT_EQ(hl, 0u);
  std::vector<BYTE> buf(512);
  EXPECT_EQ(QM_ReadHiddenSector('K', 0, 1, buf.data(), 0, nullptr, 0), 0);
  LONG total = 0, hidden = 9;
  EXPECT_EQ(QM_GetPartition('K', &total, nullptr, &hidden, nullptr), 1);  // no signature test there
  EXPECT_EQ(hidden, 0);
  testing::WriteBytes(m_image, 510, {0x55, 0xAA});
  EXPECT_EQ(QM_GetHiddenAreaInfo('K', nullptr, nullptr, nullptr, nullptr), 1);

  // A descriptor whose hidden area would wrap past 2^32 back into the disk.
  std::vector<BYTE> descriptor = testing::ReadBytes(m_image, 512, 20);
  // 0xFFFFFF00 + 0x200 wraps to 0x100, which lies inside the disk. The descriptor must still be
  // rejected.
  const DWORD bogusStart = 0xFFFFFF00u, bogusLength = 0x200;
  for (int i = 0; i < 4; ++i) {
    descriptor[4 + i] = static_cast<BYTE>((bogusStart ^ kDescriptorConstant) >> (8 * i));
    descriptor[8 + i] = static_cast<BYTE>((bogusLength ^ kDescriptorConstant) >> (8 * i));
  }
  testing::WriteBytes(m_image, 512, descriptor);
  EXPECT_EQ(QM_GetHiddenAreaInfo('K', nullptr, nullptr, nullptr, nullptr), 0);
}

// With this 10-character serial, hidden sectors are stored as given: the raw sector equals the
// data.
TEST(PartitionLayout, ShortSerialAddsNoOuterLayer) {
  testing::TestDisks disks;
  std::string image = disks.addKey('K', kDiskBytes, "SHORT12345");  // 10 characters
  ASSERT_EQ(QM_SetPartition('K', nullptr, nullptr, 0, 100, 16, 0, 0, 0, nullptr, 0, 0), 0);
  std::vector<BYTE> data(512, 0x42);
  ASSERT_EQ(QM_WriteHiddenSector('K', 3, 1, data.data(), 0, nullptr, 0), 1);
  DWORD hs = 0;
  ASSERT_EQ(QM_GetHiddenAreaInfo('K', &hs, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(testing::ReadBytes(image, (hs + 3ull) * 512, 512), data);
}

TEST(PartitionLayout, RefusedLayouts) {
  testing::TestDisks disks;
  disks.addKey('K', kDiskBytes);
  disks.addSystemDisk();
  disks.addDisk('D', kDiskBytes, false, false);
  // 150 + 16 + 50 = 216 MiB does not fit on a 200 MiB disk.
  EXPECT_EQ(QM_SetPartition('K', nullptr, nullptr, 0, 150, 16, 50, 0, 0, nullptr, 0, 0), 1);  // too big
  // Sizes whose 32-bit sum would wrap into range.
  EXPECT_EQ(QM_SetPartition('K', nullptr, nullptr, 0, 0x200000, 16, 0x1FFF00, 0, 0, nullptr, 0, 0), 1);
  // Q has no disk, C is the system disk, and D was added with addDisk's flags false. All three are
  // refused with 1.
  EXPECT_EQ(QM_SetPartition('Q', nullptr, nullptr, 0, 10, 1, 0, 0, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(QM_SetPartition('C', nullptr, nullptr, 0, 10, 1, 0, 0, 0, nullptr, 0, 0), 1);
  EXPECT_EQ(QM_SetPartition('D', nullptr, nullptr, 0, 10, 1, 0, 0, 0, nullptr, 0, 0), 1);
  // Partition type and boot flag as given; no format leaves partition 1 blank.
  ASSERT_EQ(QM_SetPartition('K', nullptr, nullptr, 0x0B, 40, 1, 0, 0, 0, nullptr, 0, 0), 0);
  // sl starts at 9, so reading back 0 proves secondMB 0 produced an empty second partition.
  DWORD ss = 0, sl = 9;
  ASSERT_EQ(QM_GetHiddenAreaInfo('K', nullptr, nullptr, &ss, &sl), 1);
  EXPECT_EQ(sl, 0u);
  // D was never prepared, so it has no valid layout to report.
  EXPECT_EQ(QM_GetHiddenAreaInfo('D', nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace lockvane::disklib
