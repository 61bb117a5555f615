/*
 * Checks TokenRecord against a 256-byte record laid out by hand at fixed offsets. Each field must
 * parse from its place, and the record must serialize back byte for byte. The tag test must accept
 * both version tags and nothing else. Length reads must stop at the field's end when no terminator
 * is found.
 */
#include "core/keys/token_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A record laid out by hand at the stored offsets.
std::vector<BYTE> handMadeRecord() {
  std::vector<BYTE> b(256, 0);
  std::memcpy(b.data(), "QMLV4_TK", 8);
  for (int i = 0; i < 20; ++i) b[8 + i] = static_cast<BYTE>(0x10 + i);
  b[28] = 0xA0;
  b[29] = 1;
  for (int i = 0; i < 20; ++i) b[30 + i] = static_cast<BYTE>(0x40 + i);
  b[50] = 0x77;
  for (int i = 0; i < 8; ++i) b[52 + i] = static_cast<BYTE>(i + 1);  // 0x0807060504030201
  b[60] = 'H';
  // Hint unit 1 is stored low byte first, so bytes 0x34 and 0x12 read as U+1234.
  b[62] = 0x34;
  b[63] = 0x12;  // U+1234
  std::memcpy(b.data() + 126, "pw", 2);
  for (int i = 0; i < 32; ++i) b[159 + i] = static_cast<BYTE>(0x80 + i);
  std::memcpy(b.data() + 191, "SER-1", 5);
  // The last byte is set to a nonzero value so the round trip shows it is carried through.
  b[255] = 0x55;
  return b;
}

TEST(TokenRecordTest, FieldsSitAtTheirOffsets) {
  std::vector<BYTE> bytes = handMadeRecord();
  TokenRecord r = TokenRecord::Parse(bytes.data());
  EXPECT_TRUE(HasTokenTag(bytes.data()));
  EXPECT_FALSE(r.isV3());
  EXPECT_EQ(r.identity[0], 0x10);
  EXPECT_EQ(r.type, TOKEN_TYPE_KEY);
  EXPECT_EQ(r.restored, 1);
  EXPECT_EQ(r.boundIdentity(), r.carriedIdentity);
  EXPECT_EQ(r.passwordTime, 0x0807060504030201ull);
  EXPECT_EQ(r.hint[0], u'H');
  EXPECT_EQ(r.hint[1], u'\u1234');
  EXPECT_EQ(r.hintLength(), 2u);
  EXPECT_EQ(r.passwordLength(), 2u);
  EXPECT_EQ(r.wrappedMasterKey[31], 0x80 + 31);
  EXPECT_STREQ(r.carriedSerial, "SER-1");
  // The buffer is filled with 0xEE so any byte Serialize leaves unwritten would differ.
  std::vector<BYTE> back(256, 0xEE);
  r.Serialize(back.data());
  EXPECT_EQ(back, bytes);
}

TEST(TokenRecordTest, TagsAndUnterminatedFields) {
  std::vector<BYTE> bytes = handMadeRecord();
  std::memcpy(bytes.data(), "QMLV30TK", 8);
  EXPECT_TRUE(HasTokenTag(bytes.data()));
  EXPECT_TRUE(TokenRecord::Parse(bytes.data()).isV3());
  for (const char* bad : {"QMLV4_BK", "QMLV4_T\0", "qmlv4_tk"}) {
    std::memcpy(bytes.data(), bad, 8);
    EXPECT_FALSE(HasTokenTag(bytes.data())) << bad;
  }
  // Fields filled to the brim: lengths stop at the field.
  std::memset(bytes.data() + 126, 'x', 33);
  // With the password's 33 bytes, the serial's 64 bytes and the hint's 33 units all nonzero, the
  // lengths read 32, 63 and 32.
  std::memset(bytes.data() + 191, 's', 64);
  std::memset(bytes.data() + 60, 'h', 66);
  TokenRecord r = TokenRecord::Parse(bytes.data());
  EXPECT_EQ(r.passwordLength(), 32u);
  EXPECT_EQ(r.carriedSerialLength(), 63u);
  EXPECT_EQ(r.hintLength(), 32u);
}

}  // namespace
