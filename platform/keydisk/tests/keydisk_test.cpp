#include "platform/keydisk/keydisk_backend.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/qmdisk.h"
#include "platform/disks/plug.h"
#include "platform/drives/dos_devices.h"
#include "testsupport/temp_machine.h"
#include "platform/keydisk/key_image.h"
#include "platform/win32/errors.h"

namespace lockvane::keydisk {
namespace {

std::vector<BYTE> accessKey(BYTE seed) {
  std::vector<BYTE> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<BYTE>(seed + i);
  return key;
}

KeyImage makeKey(const testing::TempMachine& m, const std::string& name, const std::string& serial, char letter = 0) {
  KeyImageOptions o;
  o.path = m.folder() + "/" + name;
  o.serial = serial;
  o.letter = letter;
  KeyImage k;
  EXPECT_TRUE(CreateKeyImage(o, &k)) << GetLastError();
  return k;
}

// Opens a context the way every caller does: init, access key, and checks.
struct Context {
  explicit Context(const std::vector<BYTE>& key, bool setKey = true) {
    QM_InitAPI(1, &ctx);
    if (setKey) QM_SetupHiddenAreaKey(&ctx, 2, key.data(), static_cast<int>(key.size()));
  }
  ~Context() { QM_FreeAPI(&ctx); }
  PendlinkContext ctx{};
};

TEST(KeyDisk, NoKeyAttachedMeansNoDevice) {
  testing::TempMachine m;
  KeyImageOptions o;
  o.path = m.folder() + "/unplugged.img";
  o.leavePlugged = false;
  ASSERT_TRUE(CreateKeyImage(o, nullptr));
  Context c(accessKey(1));
  EXPECT_EQ(QM_DeviceExist(&c.ctx), 0);
  EXPECT_EQ(QM_GetDriveCount(&c.ctx), 0);
}

TEST(KeyDisk, KeysAreFoundSelectedAndTheirHiddenSectorsReadAndWritten) {
  testing::TempMachine m;
  KeyImage a = makeKey(m, "a.img", "AAAA0000111122223333", 'K');
  KeyImage b = makeKey(m, "b.img", "BBBB0000111122223333", 'L');
  // A plain removable disk without the layout is no key.
  std::string plain = m.folder() + "/plain.img";
  { std::ofstream create(plain); }
  std::filesystem::resize_file(plain, 64 << 20);
  ASSERT_GE(disks::PlugImage(plain, 'M'), 0);

  const std::vector<BYTE> key = accessKey(0x20);
  Context c(key);
  ASSERT_EQ(QM_DeviceExist(&c.ctx), 1);
  ASSERT_EQ(QM_GetDriveCount(&c.ctx), 2);

  std::vector<BYTE> token(512);
  for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<BYTE>(i * 5);
  QM_SetCurrentDrive(&c.ctx, 1);
  EXPECT_EQ(c.ctx.bytes[PENDLINK_LETTER_OFFSET], 'L');
  char serial[PENDLINK_SERIAL_SIZE] = {};
  QM_GetSerialNumber(&c.ctx, serial);
  EXPECT_STREQ(serial, "BBBB0000111122223333");
  ASSERT_NE(QM_WriteHiddenArea(&c.ctx, 0, 1, token.data()), 0);
  ASSERT_NE(QM_WriteHiddenArea(&c.ctx, 1, 1, token.data()), 0);

  QM_SetCurrentDrive(&c.ctx, 0);
  EXPECT_EQ(c.ctx.bytes[PENDLINK_LETTER_OFFSET], 'K');
  std::vector<BYTE> back(512);
  ASSERT_EQ(QM_ReadHiddenArea(&c.ctx, 0, 1, back.data()), 1);
  EXPECT_NE(back, token);  // key K was not written

  QM_SetCurrentDrive(&c.ctx, 1);
  ASSERT_EQ(QM_ReadHiddenArea(&c.ctx, 0, 2, std::vector<BYTE>(1024).data()), 1);
  ASSERT_EQ(QM_ReadHiddenArea(&c.ctx, 1, 1, back.data()), 1);
  EXPECT_EQ(back, token);
  // The same sectors through the disk library with the cipher and key given.
  ASSERT_EQ(QM_ReadHiddenSector('L', 0, 1, back.data(), 2, key.data(), 32), 1);
  EXPECT_EQ(back, token);

  // Another access key reads something else.
  std::vector<BYTE> other = accessKey(0x70);
  Context wrong(other);
  QM_GetDriveCount(&wrong.ctx);
  QM_SetCurrentDrive(&wrong.ctx, 1);
  ASSERT_EQ(QM_ReadHiddenArea(&wrong.ctx, 0, 1, back.data()), 1);
  EXPECT_NE(back, token);

  // Past the end of the list nothing is selected.
  QM_SetCurrentDrive(&c.ctx, 2);
  EXPECT_EQ(c.ctx.bytes[PENDLINK_LETTER_OFFSET], 0);
  EXPECT_EQ(QM_ReadHiddenArea(&c.ctx, 0, 1, back.data()), 0);
  (void)a;
  (void)b;
}

TEST(KeyDisk, WithoutTheAccessKeyNothingIsReadOrWritten) {
  testing::TempMachine m;
  makeKey(m, "a.img", "AAAA0000111122223333", 'K');
  Context c({}, false);
  ASSERT_EQ(QM_GetDriveCount(&c.ctx), 1);
  QM_SetCurrentDrive(&c.ctx, 0);
  std::vector<BYTE> buf(512, 0x11);
  EXPECT_EQ(QM_WriteHiddenArea(&c.ctx, 0, 1, buf.data()), 0);
  EXPECT_EQ(QM_ReadHiddenArea(&c.ctx, 0, 1, buf.data()), 0);
}

TEST(KeyDisk, UnpluggedKeysDisappearAndComeBack) {
  testing::TempMachine m;
  KeyImage a = makeKey(m, "a.img", "AAAA0000111122223333", 'K');
  const std::vector<BYTE> key = accessKey(3);
  std::vector<BYTE> token(512, 0x5D);
  {
    Context c(key);
    QM_GetDriveCount(&c.ctx);
    QM_SetCurrentDrive(&c.ctx, 0);
    ASSERT_NE(QM_WriteHiddenArea(&c.ctx, 0, 1, token.data()), 0);
  }
  ASSERT_TRUE(disks::Unplug(a.disk));
  {
    Context c(key);
    EXPECT_EQ(QM_DeviceExist(&c.ctx), 0);
  }
  char letter = 0;
  ASSERT_EQ(disks::PlugImage(m.folder() + "/a.img", 0, &letter), a.disk);
  Context c(key);
  ASSERT_EQ(QM_GetDriveCount(&c.ctx), 1);
  QM_SetCurrentDrive(&c.ctx, 0);
  EXPECT_EQ(c.ctx.bytes[PENDLINK_LETTER_OFFSET], letter);
  std::vector<BYTE> back(512);
  ASSERT_EQ(QM_ReadHiddenArea(&c.ctx, 0, 1, back.data()), 1);
  EXPECT_EQ(back, token);
}

TEST(KeyDisk, KeyImagesAreRefusedRatherThanOverwrittenOrUndersized) {
  testing::TempMachine m;
  KeyImage k = makeKey(m, "a.img", "", 'K');
  EXPECT_EQ(k.serial.size(), 20u);
  WCHAR label[16] = {};
  WCHAR fs[16] = {};
  ASSERT_TRUE(GetVolumeInformationW(u"K:\\", label, 16, nullptr, nullptr, nullptr, fs, 16));
  EXPECT_EQ(std::u16string(fs), u"FAT32");
  EXPECT_EQ(std::u16string(label), u"LOCKVANE");
  EXPECT_EQ(disks::ReadSerialSidecar(m.folder() + "/a.img"), k.serial);

  KeyImageOptions again;
  again.path = m.folder() + "/a.img";
  EXPECT_FALSE(CreateKeyImage(again, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(disks::ReadSerialSidecar(again.path), k.serial);

  KeyImageOptions small;
  small.path = m.folder() + "/small.img";
  small.sizeMiB = 34;
  EXPECT_FALSE(CreateKeyImage(small, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(small.path));
}

}  // namespace
}  // namespace lockvane::keydisk
