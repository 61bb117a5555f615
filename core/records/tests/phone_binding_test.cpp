// The phone-binding record: its key, its layout, and its way through AES-192
// and base64 and back, with OpenSSL's command line as a second reader.
#include "core/records/phone_binding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <openssl/sha.h>

#include "core/records/tests/key_fixture.h"
#include "core/records/token_store.h"
#include "testsupport/hex.h"
#include "testsupport/temp_folder.h"

namespace {

using lockvane::test::KeySpec;
using lockvane::test::MasterKey;

// keyToken adds a key with the given serial and master seed 0x40, selects it by its index, builds
// a TokenInfo from its sector 0 and frees the access context before returning.
class PhoneBindingTest : public lockvane::test::KeyTest {
 protected:
  TokenInfo keyToken(const std::string& serial) {
    KeySpec k;
    k.serial = serial;
    k.password = "key pw";
    k.masterSeed = 0x40;
    std::size_t index = addKey(k);
    PendlinkContext context;
    lockvane::core::OpenKeyAccess(&context);
    QM_SetCurrentDrive(&context, static_cast<DWORD>(index));
    TokenInfo token{};
    EXPECT_EQ(BuildTokenFromRecord(TokenRecord::Parse(m_keys->sector(index, 0).data()), &token, &context), 1);
    QM_FreeAPI(&context);
    return token;
  }
};

// The key is the SHA-1 digest of PHONE_BINDING_PHRASE, a hyphen and the code (20 bytes), followed
// by 4 suffix bytes: 24 bytes, the size of the AES-192 key used below.
TEST(PhoneBindingKey, IsTheDigestOfPhraseAndCodeFollowedByTheSuffix) {
  BYTE key[PHONE_BINDING_KEY_SIZE];
  ASSERT_EQ(BuildPhoneBindingKey("123456", key), 0);
  const std::string text = std::string(PHONE_BINDING_PHRASE) + "-123456";
  BYTE digest[20];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  EXPECT_EQ(0, std::memcmp(key, digest, 20));
  EXPECT_EQ(0, std::memcmp(key + 20, PHONE_BINDING_SUFFIX, 4));
  // Only the first six characters count.
  BYTE longer[PHONE_BINDING_KEY_SIZE];
  ASSERT_EQ(BuildPhoneBindingKey("1234567", longer), 0);
  EXPECT_EQ(0, std::memcmp(key, longer, sizeof key));
}

TEST_F(PhoneBindingTest, ARecordOfASixteenCharacterSerialIsEightyEightBase64CharactersThatDecryptBack) {
  TokenInfo token = keyToken("SN-0123456789ABC");
  ASSERT_EQ(strnlen(token.recordSerial, sizeof token.recordSerial), 16u);
  std::string text;
  ASSERT_EQ(BuildPhoneBindingRecord(token, "654321", &text), 0);
  // 60 bytes of record, 64 of cipher text: 88 characters in lines of 64.
  ASSERT_EQ(text.size(), 88u + 2u);
  EXPECT_EQ(text[64], '\n');
  EXPECT_EQ(text.back(), '\n');

  std::string plain;
  ASSERT_TRUE(DecodePhoneBindingRecord(text, "654321", &plain));
  ASSERT_EQ(plain.size(), 60u);
  // Layout checked here: bytes 0 to 2 hold fixed values and byte 3 the token type, bytes 4 to 11
  // are random (see the next test), 12 to 43 hold the 32-byte master key, and 44 to 59 the
  // 16-character serial.
  EXPECT_EQ(plain[0], 4);
  EXPECT_EQ(plain[1], 2);
  EXPECT_EQ(plain[2], 0);
  EXPECT_EQ(static_cast<BYTE>(plain[3]), TOKEN_TYPE_KEY);
  const auto master = MasterKey(0x40);
  EXPECT_EQ(0, std::memcmp(plain.data() + 12, master.data(), 32));
  EXPECT_EQ(plain.substr(44), "SN-0123456789ABC");
  // A wrong code does not give the record back.
  std::string wrong;
  // Decoding with a wrong code may fail or yield other bytes; only getting the same record back
  // counts as a failure.
  EXPECT_FALSE(DecodePhoneBindingRecord(text, "654320", &wrong) && wrong == plain);

  // OpenSSL's own reader agrees: AES-192-CBC, zero IV, PKCS#7, base64.
  BYTE key[PHONE_BINDING_KEY_SIZE];
  ASSERT_EQ(BuildPhoneBindingKey("654321", key), 0);
  lockvane::testing::TempFolder folder;
  const std::string in = (folder.path() / "record.b64").string();
  std::ofstream(in) << text;
  // -a makes openssl decode the base64 first, line break included, before it decrypts with the
  // same key and a zero IV.
  const std::string command = "openssl enc -d -aes-192-cbc -a -K " + lockvane::testing::ToHex(key, sizeof key) +
                              " -iv 00000000000000000000000000000000 -in " + in;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string decoded;
  char buffer[256];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) decoded.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(decoded, plain);
}

// Two records for the same token differ only in bytes 4 to 11; the master key and serial from byte
// 12 on are equal.
TEST_F(PhoneBindingTest, EveryRecordHasFreshRandomBytesAndTheSameKeyAndSerial) {
  TokenInfo token = keyToken("SN-77");
  std::string first, second, a, b;
  ASSERT_EQ(BuildPhoneBindingRecord(token, "000111", &first), 0);
  ASSERT_EQ(BuildPhoneBindingRecord(token, "000111", &second), 0);
  // Made within the same second, still different (no time-seeded generator).
  EXPECT_NE(first, second);
  ASSERT_TRUE(DecodePhoneBindingRecord(first, "000111", &a));
  ASSERT_TRUE(DecodePhoneBindingRecord(second, "000111", &b));
  EXPECT_NE(a.substr(4, 8), b.substr(4, 8));
  EXPECT_EQ(a.substr(12), b.substr(12));
}

// An empty record serial is not an error: the call still answers 0 but clears text, so leftover
// content does not reach the caller.
TEST_F(PhoneBindingTest, ATokenWithoutRecordSerialGivesNoText) {
  TokenInfo token = keyToken("SN-1");
  std::memset(token.recordSerial, 0, sizeof token.recordSerial);
  std::string text = "left over";
  EXPECT_EQ(BuildPhoneBindingRecord(token, "123456", &text), 0);
  EXPECT_TRUE(text.empty());
}

}  // namespace
