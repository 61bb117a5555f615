/*
 * Checks the 220-byte backup record layout field by field and that serializing it reproduces the
 * input. It also checks the 240-byte OTP record that embeds a backup record at offset 20. A last
 * test confirms that a backup file made with other tools and the default built-in keys still
 * reads, verifies its password and restores the expected master key.
 */
#include "core/records/backup_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/records/backup_file.h"
#include "core/records/otp_record.h"
#include "testsupport/machine_test.h"
#include "core/records/token_store.h"
#include "platform/text/utf16.h"

namespace {

TEST(BackupRecordTest, FieldsSitAtTheirOffsets) {
  // The layout is: tag 0-7, identity 8-27, type 28, hint 30-95 (33 UTF-16 units), master key
  // digest 96-115, wrapped master key 116-147, serial from 148, and backup time 212-219.
  std::vector<BYTE> b(220, 0);
  std::memcpy(b.data(), "QMLV4_BK", 8);
  b[8] = 0x21;
  b[27] = 0x22;
  b[28] = 0xA0;
  b[30] = 'h';
  b[94] = 0x34;
  // Bytes 94 and 95 read little-endian as 0x1234, which is hint unit 32.
  b[95] = 0x12;  // last hint unit
  b[96] = 0xD1;
  b[115] = 0xD2;
  b[116] = 0xE1;
  b[147] = 0xE2;
  std::memcpy(b.data() + 148, "SER", 3);
  // 0x01 at byte 212 and 0x08 at byte 219, read little-endian, give 0x0800000000000001.
  b[212] = 0x01;
  b[219] = 0x08;
  BackupRecord r = BackupRecord::Parse(b.data());
  EXPECT_TRUE(r.hasTag());
  EXPECT_EQ(r.identity[0], 0x21);
  EXPECT_EQ(r.identity[19], 0x22);
  EXPECT_EQ(r.type, 0xA0);
  EXPECT_EQ(r.hint[0], u'h');
  EXPECT_EQ(r.hint[32], u'\u1234');
  EXPECT_EQ(r.masterKeyDigest[0], 0xD1);
  EXPECT_EQ(r.masterKeyDigest[19], 0xD2);
  EXPECT_EQ(r.wrappedMasterKey[0], 0xE1);
  EXPECT_EQ(r.wrappedMasterKey[31], 0xE2);
  EXPECT_STREQ(r.serial, "SER");
  EXPECT_EQ(r.backupTime, 0x0800000000000001ull);
  // Serializing over 0xEE filler must give back the zeros, so every unset byte is written,
  // including the gap at offset 29.
  std::vector<BYTE> back(220, 0xEE);
  r.Serialize(back.data());
  EXPECT_EQ(back, b);

  // The phone-unlock record: the seed, then the escrow at offset 20.
  std::vector<BYTE> otp(240, 0);
  otp[0] = 0x5E;
  // The escrow bytes are the backup record built above, so its tag and serial must show through
  // the OTP record.
  std::memcpy(otp.data() + 20, b.data(), 220);
  OtpRecord o = OtpRecord::Parse(otp.data());
  EXPECT_EQ(o.seed[0], 0x5E);
  EXPECT_TRUE(o.escrow.hasTag());
  EXPECT_STREQ(o.escrow.serial, "SER");
  std::vector<BYTE> otpBack(240, 0xEE);
  o.Serialize(otpBack.data());
  EXPECT_EQ(otpBack, otp);
}

using GoldenBackupTest = lockvane::test::MachineTest;

// A backup file made outside this code (Python's PBKDF2 and the openssl
// command line) with the default built-in keys: every installation must keep
// reading the files the others wrote.
TEST_F(GoldenBackupTest, ReadsAFileMadeElsewhere) {
  const auto golden = std::filesystem::path(LOCKVANE_TEST_DATA) / "golden_backup.lvb";
  ASSERT_TRUE(std::filesystem::exists(golden));
  BackupRecord record;
  ASSERT_EQ(ReadBackupFile(lockvane::text::Utf8ToUtf16(golden.string()).c_str(), &record), 0u);
  EXPECT_EQ(record.identity[0], 0x11);
  EXPECT_EQ(record.type, TOKEN_TYPE_KEY);
  EXPECT_EQ(std::u16string(record.hint), u"golden");
  EXPECT_STREQ(record.serial, "GOLDEN-SN");
  // This is the fixed time stored in the golden file, not the clock's time.
  EXPECT_EQ(record.backupTime, 0x01DB000000000000ull);
  EXPECT_FALSE(VerifyBackupPassword(record, "golden PW"));
  ASSERT_TRUE(VerifyBackupPassword(record, "golden pw"));
  char password[33] = "golden pw";
  TokenInfo token{};
  ASSERT_EQ(BuildTokenFromBackup(record, &token, password), 1);
  BYTE master[32];
  ASSERT_EQ(GetTokenMasterKey(token, master), 1);
  // The golden master key is the bytes 0 to 31 in order.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(master[i], i);
}

}  // namespace
