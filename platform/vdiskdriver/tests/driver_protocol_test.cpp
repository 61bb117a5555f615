/*
 * Checks that a VirtualDiskFileInfo serializes to fixed little-endian byte offsets with its UTF-16
 * name after a 590-byte fixed part and parses back to the same fields, that parsing refuses
 * buffers or length fields that do not fit, and that device names are accepted only when they
 * parse whole.
 */
#include <gtest/gtest.h>

#include "platform/vdiskdriver/driver_client.h"
#include "platform/vdiskdriver/virtual_disk_file_info.h"

namespace lockvane::vdiskdriver {
namespace {

TEST(VirtualDiskFileInfo, FieldsSitAtTheirOffsets) {
  VirtualDiskFileInfo info;
  info.size = 0x0102030405060708ull;
  info.used = 0x1112131415161718ull;
  info.readOnly = 1;
  info.driveLetter = 'M';
  info.cipher = 2;
  for (std::size_t i = 0; i < 32; ++i) info.key[i] = static_cast<std::uint8_t>(0xA0 + i);
  info.keyLength = 32;
  info.extra[0] = 0xEE;
  info.extraLength = 1;
  info.mode = 1;
  info.startSector = 0x21222324;
  info.sectorCount = 0x31323334;
  info.name = u"\\??\\C:\\x";
  auto b = SerializeFileInfo(info);
  // 590 fixed bytes, 16 for the name's eight UTF-16 units, then one zero byte at 606.
  ASSERT_EQ(b.size(), 590u + 16 + 1);
  EXPECT_EQ(b[0], 0x08);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8], 0x18);
  EXPECT_EQ(b[16], 1);
  EXPECT_EQ(b[17], 'M');
  EXPECT_EQ(b[18], 0);
  EXPECT_EQ(b[20], 2);
  EXPECT_EQ(b[22], 0xA0);
  // The 32 key bytes run from 22 to 53, so 0xA0 + 31 lands at 53.
  EXPECT_EQ(b[53], 0xBF);
  EXPECT_EQ(b[56], 32);
  EXPECT_EQ(b[60], 0xEE);
  EXPECT_EQ(b[572], 1);
  EXPECT_EQ(b[576], 1);
  EXPECT_EQ(b[580], 0x24);
  EXPECT_EQ(b[584], 0x34);
  // The name's length is in bytes: eight units times two gives 16.
  EXPECT_EQ(b[588], 16);
  EXPECT_EQ(b[589], 0);
  EXPECT_EQ(b[590], '\\');
  EXPECT_EQ(b[604], 'x');
  EXPECT_EQ(b[606], 0);

  auto parsed = ParseFileInfo(b.data(), b.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->name, info.name);
  EXPECT_EQ(parsed->key, info.key);
  EXPECT_EQ(parsed->sectorCount, info.sectorCount);
}

TEST(VirtualDiskFileInfo, ShortOrOverlongFieldsAreRefused) {
  VirtualDiskFileInfo info;
  info.name = u"\\??\\C:\\x";
  auto b = SerializeFileInfo(info);
  EXPECT_FALSE(ParseFileInfo(b.data(), 589).has_value());
  // 605 bytes keep the fixed part but drop the name's last byte.
  EXPECT_FALSE(ParseFileInfo(b.data(), 590 + 15).has_value());  // name cut
  auto key = b;
  key[56] = 33;
  EXPECT_FALSE(ParseFileInfo(key.data(), key.size()).has_value());
  auto extra = b;
  // Little-endian 0x0201 is 513, one past the 512 bytes from 60 to 571.
  extra[572] = 0x01;
  extra[573] = 0x02;  // 513
  EXPECT_FALSE(ParseFileInfo(extra.data(), extra.size()).has_value());
}

// The bare prefix, a leading zero and trailing characters are all refused; letter case does not
// matter, and "cd" before the number sets the cd flag.
TEST(DriverClient, DeviceNamesParseWhole) {
  struct Case {
    const char16_t* name;
    bool ok;
    unsigned number;
    bool cd;
  } cases[] = {
      {u"\\Device\\QMVirtualDisk\\QMVirtualDisk2", true, 2, false},
      {u"\\Device\\QMVirtualDisk\\QMVirtualDisk12", true, 12, false},
      {u"\\device\\qmvirtualdisk\\qmvirtualdiskcd3", true, 3, true},
      {u"\\Device\\QMVirtualDisk\\QMVirtualDisk", false, 0, false},
      {u"\\Device\\QMVirtualDisk\\QMVirtualDisk02", false, 0, false},
      {u"\\Device\\QMVirtualDisk\\QMVirtualDisk1x", false, 0, false},
      {u"\\Device\\HarddiskVolume1", false, 0, false},
  };
  for (const auto& c : cases) {
    unsigned n = 99;
    bool cd = false;
    EXPECT_EQ(ParseDeviceName(c.name, &n, &cd), c.ok);
    if (c.ok) {
      EXPECT_EQ(n, c.number);
      EXPECT_EQ(cd, c.cd);
    }
  }
}

}  // namespace
}  // namespace lockvane::vdiskdriver
