/*
 * Tests HOTP codes against the RFC 4226 vectors and checks their input, and confirms that no freed
 * memory keeps part of the decoded seed. It also tests the OTP record: its seed comes from SHA-1
 * over OTP_SEED_STRING and the token's master key, it is stored sealed and read back, and its
 * escrow restores the token. Codes use a 60-second step, and one call yields five codes for the
 * steps T, T-1, T+1, T-2 and T+2. A MockClock pins the time, and RunningClock shows that all five
 * codes come from one reading.
 */
#include "core/records/otp_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_registry_value.h"
#include "core/records/tests/key_fixture.h"
#include "core/records/token_store.h"
#include "platform/clock/mock_clock.h"
#include "platform/win32/errors.h"
#include "testsupport/allocation_probe.h"

using lockvane::test::KeySpec;
using lockvane::test::MasterKey;

namespace {

// RFC 4226, appendix D: the secret "12345678901234567890", counters 0 to 9.
const char kRfcKeyHex[] = "3132333435363738393031323334353637383930";
const DWORD kRfcCodes[10] = {755224, 287082, 359152, 969429, 338314, 254676, 287922, 162583, 399871, 520489};
// These are the dynamic truncation offsets the RFC vectors produce for counters 0 to 9.
const DWORD kRfcOffsets[10] = {0, 11, 4, 14, 12, 6, 14, 10, 11, 5};

TEST(ComputeOtpCodeTest, Rfc4226Vectors) {
  for (DWORD count = 0; count < 10; ++count) {
    char counter[17];
    // The counter is written as 16 upper-case hex digits, which is 8 bytes. Count 5 becomes
    // "0000000000000005".
    std::snprintf(counter, sizeof counter, "%016X", count);
    // The 99 presets show that both outputs are overwritten on success.
    DWORD offset = 99, code = 99;
    ASSERT_TRUE(ComputeOtpCode(kRfcKeyHex, counter, &offset, &code)) << count;
    EXPECT_EQ(code, kRfcCodes[count]) << count;
    EXPECT_EQ(offset, kRfcOffsets[count]) << count;
  }
}

// The seed is decoded into one buffer that is wiped before it is freed: no
// block the decoding outgrew carries part of it into freed memory.
TEST(ComputeOtpCodeTest, NoPieceOfTheSeedIsLeftInFreedMemory) {
  const BYTE seed[] = "12345678901234567890";
  int blocksWithSeed = 0;
  {
    lockvane::testing::AllocationProbe probe;
    // The probe counts freed blocks that hold the first 4 seed bytes. The scope ends before the
    // check, so every free is seen.
    probe.onFree([&](const unsigned char* block, std::size_t size) {
      if (size >= 4 && memmem(block, size, seed, 4) != nullptr) ++blocksWithSeed;
    });
    DWORD offset = 0, code = 0;
    ASSERT_TRUE(ComputeOtpCode(kRfcKeyHex, "0000000000000001", &offset, &code));
  }
  EXPECT_EQ(blocksWithSeed, 0);
}

TEST(ComputeOtpCodeTest, InputIsChecked) {
  DWORD offset = 0, code = 0;
  // Lower case and an odd last digit are fine: "...0000001" + "F" ignored.
  ASSERT_TRUE(ComputeOtpCode("3132333435363738393031323334353637383930", "0000000000000001F", &offset, &code));
  EXPECT_EQ(code, kRfcCodes[1]);
  struct {
    const char* key;
    const char* counter;
  } bad[] = {
      {"31323G", "0000000000000001"},             // not hex
      {kRfcKeyHex, "00000000 0000001"},           // space
      {kRfcKeyHex, "000000000000000001"},         // nine counter bytes
      {kRfcKeyHex, "000000000000000X"},           // odd digit that is not hex either
      {nullptr, "0000000000000001"},
      {kRfcKeyHex, nullptr},
  };
  for (const auto& c : bad) {
    // 1234 is preset on each pass to show that refused input leaves the code unwritten.
    code = 1234;
    EXPECT_FALSE(ComputeOtpCode(c.key, c.counter, &offset, &code));
    EXPECT_EQ(code, 1234u);
  }
  // The offset output is required, but the code output may be null.
  EXPECT_FALSE(ComputeOtpCode(kRfcKeyHex, "0000000000000001", nullptr, &code));
  EXPECT_TRUE(ComputeOtpCode(kRfcKeyHex, "0000000000000001", &offset, nullptr));
  EXPECT_EQ(offset, kRfcOffsets[1]);
}

// A clock that moves a minute on every reading.
class RunningClock : public lockvane::clock::Clock {
 public:
  explicit RunningClock(std::int64_t unixSeconds) : m_seconds(unixSeconds) {}
  std::int64_t fileTimeNow() override {
    // Each reading returns the current time and moves it on by 60 seconds, so a second reading
    // would fall in a different minute.
    return lockvane::clock::FileTimeFromUnixSeconds(m_seconds.fetch_add(60));
  }
  std::uint64_t tickMilliseconds() override { return 0; }
  std::int64_t localOffsetSeconds(std::int64_t) override { return 0; }

 private:
  std::atomic<std::int64_t> m_seconds;
};

class OtpRecordTest : public lockvane::test::KeyTest {
 protected:
  // Builds a token whose master key is MasterKey(masterSeed), through the same record path as an
  // unlock.
  TokenInfo keyToken(BYTE masterSeed) {
    KeySpec k;
    k.letter = 'F';
    k.serial = "SN-OTP";
    k.identitySeed = 5;
    k.password = "key pw";
    k.masterSeed = masterSeed;
    std::size_t index = addKey(k);
    PendlinkContext context;
    lockvane::core::OpenKeyAccess(&context);
    QM_SetCurrentDrive(&context, static_cast<DWORD>(index));
    TokenInfo token{};
    EXPECT_EQ(BuildTokenFromRecord(TokenRecord::Parse(m_keys->sector(index, 0).data()), &token, &context), 1);
    QM_FreeAPI(&context);
    return token;
  }

  // Stores a record whose seed is the RFC 4226 secret.
  void storeRfcSeed() {
    OtpRecord record;
    std::memcpy(record.seed, "12345678901234567890", 20);
    // The escrow gets only a tag, since code generation uses just the seed.
    std::memcpy(record.escrow.tag, BACKUP_TAG, 8);
    ASSERT_EQ(WriteOtpRecord(record), 0u);
  }

  struct Codes {
    // Presetting 1 makes it visible when a failed call sets the outputs to OTP_NO_CODE.
    DWORD v[5] = {1, 1, 1, 1, 1};
    BOOL ok = FALSE;
  };
  static Codes codesNow() {
    Codes c;
    c.ok = ComputeOtpCodes(&c.v[0], &c.v[1], &c.v[2], &c.v[3], &c.v[4]);
    return c;
  }
};

TEST_F(OtpRecordTest, RecordRoundTripsAndItsEscrowUnlocks) {
  auto clock = std::make_shared<lockvane::clock::MockClock>(0x01DC111122223333ll);
  lockvane::clock::ScopedClock scoped(clock);
  TokenInfo token = keyToken(0x70);
  OtpRecord record;
  ASSERT_TRUE(BuildOtpRecord(token, &record));
  // The expected seed is SHA-1 over the first 23 bytes of OTP_SEED_STRING followed by the 32
  // master key bytes.
  std::vector<BYTE> seedInput(OTP_SEED_STRING, OTP_SEED_STRING + 23);
  std::vector<BYTE> master = MasterKey(0x70);
  seedInput.insert(seedInput.end(), master.begin(), master.end());
  BYTE seed[20];
  lockvane::core::Sha1Digest(seedInput.data(), static_cast<DWORD>(seedInput.size()), seed);
  EXPECT_EQ(std::memcmp(record.seed, seed, 20), 0);
  ASSERT_EQ(WriteOtpRecord(record), 0u);

  OtpRecord back;
  ASSERT_EQ(ReadOtpRecord(&back), 0u);
  std::vector<BYTE> a(OTP_RECORD_SIZE), b(OTP_RECORD_SIZE);
  record.Serialize(a.data());
  back.Serialize(b.data());
  EXPECT_EQ(a, b);
  EXPECT_STREQ(back.escrow.serial, "SN-OTP");
  EXPECT_EQ(back.escrow.hint[0], u'\0');
  // The escrow's backup time is the mocked clock's file time when the record was built.
  EXPECT_EQ(back.escrow.backupTime, 0x01DC111122223333ull);
  EXPECT_TRUE(back.escrow.hasTag());

  TokenInfo escrowToken{};
  ASSERT_TRUE(BuildTokenFromOtpRecord(back, &escrowToken));
  EXPECT_EQ(escrowToken.source, TOKEN_SOURCE_OTP);
  EXPECT_EQ(escrowToken.identity[0], 5);
  EXPECT_STREQ(escrowToken.recordSerial, "SN-OTP");
  BYTE out[32];
  ASSERT_EQ(GetTokenMasterKey(escrowToken, out), 1);
  EXPECT_EQ(std::vector<BYTE>(out, out + 32), master);
  // The escrow opens with OTP_ESCROW_PASSPHRASE, not with the key's password.
  EXPECT_TRUE(VerifyTokenPassword(OTP_ESCROW_PASSPHRASE, escrowToken));
  EXPECT_FALSE(VerifyTokenPassword("key pw", escrowToken));
}

TEST_F(OtpRecordTest, MissingOrForeignValues) {
  OtpRecord record;
  EXPECT_EQ(ReadOtpRecord(&record), OTP_RECORD_MISSING);
  // A value of the right size whose escrow has no tag reads as 0, output untouched.
  std::vector<BYTE> junk(OTP_RECORD_SIZE, 0x41);
  BYTE key[32];
  ASSERT_TRUE(GetBuiltInKey(BUILTIN_KEY_SEAL, key));
  // The value is sealed with the built-in key under the OTP name but holds 0x41 filler.
  ASSERT_EQ(WriteSealedRegistryValue(OTP_VALUE_NAME, junk.data(), OTP_RECORD_SIZE, key), 0u);
  EXPECT_EQ(ReadOtpRecord(&record), 0u);
  for (BYTE s : record.seed) EXPECT_EQ(s, 0);
  EXPECT_FALSE(record.escrow.hasTag());
  // ...and gives no codes.
  Codes c = codesNow();
  EXPECT_FALSE(c.ok);
  for (DWORD v : c.v) EXPECT_EQ(v, OTP_NO_CODE);
}

TEST_F(OtpRecordTest, NoRecordNoCodes) {
  Codes c = codesNow();
  EXPECT_FALSE(c.ok);
  for (DWORD v : c.v) EXPECT_EQ(v, OTP_NO_CODE);
}

// A 60-second step: codes for T, T-1, T+1, T-2, T+2 in that order, equal to
// HOTP of the minute counter.
TEST_F(OtpRecordTest, CodesFollowTheMinute) {
  storeRfcSeed();
  auto clock = std::make_shared<lockvane::clock::MockClock>();
  lockvane::clock::ScopedClock scoped(clock);
  // 359 seconds falls in minute 5, so the codes are for counters 5, 4, 6, 3 and 7.
  clock->setUnixSeconds(5 * 60 + 59);
  Codes c = codesNow();
  ASSERT_TRUE(c.ok);
  const DWORD expected[5] = {kRfcCodes[5], kRfcCodes[4], kRfcCodes[6], kRfcCodes[3], kRfcCodes[7]};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.v[i], expected[i]) << i;
  // NULL outputs are skipped.
  DWORD only = 0;
  // Only the third output is asked for here, which is T+1 and gives counter 6.
  ASSERT_TRUE(ComputeOtpCodes(nullptr, nullptr, &only, nullptr, nullptr));
  EXPECT_EQ(only, kRfcCodes[6]);
}

TEST_F(OtpRecordTest, ACodeStaysValidTwoMinutesButNotThree) {
  storeRfcSeed();
  auto clock = std::make_shared<lockvane::clock::MockClock>();
  lockvane::clock::ScopedClock scoped(clock);
  // 421 seconds is minute 7, so its code is accepted while the current minute is 5 to 9.
  const std::int64_t shown = 7 * 60 + 1;  // 59 seconds before a minute boundary
  clock->setUnixSeconds(shown);
  const DWORD code = codesNow().v[0];
  struct {
    std::int64_t later;
    bool accepted;
  } cases[] = {{0, true}, {59, true}, {120, true}, {178, true}, {179, false}, {-121, true}, {-122, false}};
  for (const auto& c : cases) {
    clock->setUnixSeconds(shown + c.later);
    Codes now = codesNow();
    bool found = std::find(std::begin(now.v), std::end(now.v), code) != std::end(now.v);
    EXPECT_EQ(found, c.accepted) << c.later;
  }
}

TEST_F(OtpRecordTest, TimeIsReadOnceForAllCodes) {
  storeRfcSeed();
  // The clock starts at minute 5. If the time were read per code, the T+2 code would drift past
  // counter 7.
  lockvane::clock::ScopedClock scoped(std::make_shared<RunningClock>(5 * 60));
  Codes c = codesNow();
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.v[0], kRfcCodes[5]);
  EXPECT_EQ(c.v[4], kRfcCodes[7]);
}

}  // namespace
