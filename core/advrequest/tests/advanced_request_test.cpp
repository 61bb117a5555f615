/*
 * Checks the request format and the hourly key under a mock clock: the key against the openssl
 * command-line PBKDF2, the second at which the key changes, the 584-byte message round trip,
 * refusal across an hour boundary, the verdicts for malformed messages built with the real key,
 * how long paths are cut, and which replies count as mounted. The fixture installs its own mock
 * clock for each test.
 */
#include "core/advrequest/advanced_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "core/keys/byte_order.h"
#include "core/keys/key_derivation.h"
#include "crypto/qmcrypt.h"
#include "platform/clock/mock_clock.h"
#include "testsupport/machine_test.h"

namespace lockvane::advrequest {
namespace {

using lockvane::test::ToHex;

// 2026-12-14 10:59:59 UTC and the second after it.
constexpr std::int64_t kBeforeHour = 1797245999;
// The first second of the next hour.
constexpr std::int64_t kOnHour = kBeforeHour + 1;

class AdvancedRequestTest : public ::testing::Test {
 protected:
  // Ten minutes into the hour, so building and reading in most tests fall within one hour.
  void SetUp() override { m_clock->setUnixSeconds(kOnHour + 600); }
  std::shared_ptr<clock::MockClock> m_clock = std::make_shared<clock::MockClock>();
  clock::ScopedClock m_scope{m_clock};
};

// The path is copied with its terminating NUL, (size + 1) * 2 bytes.
AdvancedRequest sampleRequest() {
  AdvancedRequest r;
  r.command = ADVANCED_CMD_MOUNT;
  const std::u16string path = u"C:\\$QMLV\\0123456789abcdef0123456789abcdef01234567.vd";
  std::memcpy(r.imagePath, path.c_str(), (path.size() + 1) * 2);
  for (int i = 0; i < 32; ++i) r.masterKey[i] = static_cast<BYTE>(0xA0 + i);
  r.deviceNumber = 2;
  r.driveLetter = 'E';
  return r;
}

// The key of one hour against the openssl command line, with the password
// the format gives for that hour.
TEST_F(AdvancedRequestTest, RequestKeyMatchesOpensslKdf) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  const std::string expected = lockvane::test::ShellOutput(
      std::string("openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt pass:Lv4-Adv:2026121410/Rq.Hour") +
      " -kdfopt salt:" + REQUEST_KEY_SALT + " -kdfopt iter:1024 PBKDF2");
  std::string hex;
  for (char ch : expected)
    if (std::isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(std::tolower(ch));
  ASSERT_EQ(hex.size(), 64u);
  BYTE key[32] = {};
  // kBeforeHour falls in the hour whose password the command line spells out, so both keys must
  // agree.
  ASSERT_TRUE(RequestKeyAt(clock::FileTimeFromUnixSeconds(kBeforeHour), key));
  EXPECT_EQ(ToHex(key, 32), hex);
  EXPECT_EQ(std::strlen(REQUEST_PASSWORD_FORMAT), 32u);
  EXPECT_EQ(std::strlen(REQUEST_KEY_SALT), 22u);
}

// a is 3599 seconds before b and in the same hour; c is one second after b, in the next hour.
TEST_F(AdvancedRequestTest, KeyChangesOnTheHourOnly) {
  BYTE a[32], b[32], c[32];
  ASSERT_TRUE(RequestKeyAt(clock::FileTimeFromUnixSeconds(kBeforeHour - 3599), a));
  ASSERT_TRUE(RequestKeyAt(clock::FileTimeFromUnixSeconds(kBeforeHour), b));
  ASSERT_TRUE(RequestKeyAt(clock::FileTimeFromUnixSeconds(kOnHour), c));
  EXPECT_EQ(0, std::memcmp(a, b, 32));
  EXPECT_NE(0, std::memcmp(b, c, 32));
}

// 564 bytes pad to 576 of ciphertext; with the 8-byte header, 584.
TEST_F(AdvancedRequestTest, RequestRoundTripsAndIs584Bytes) {
  const std::vector<BYTE> message = BuildRequestMessage(sampleRequest());
  ASSERT_EQ(message.size(), 584u);
  EXPECT_EQ(core::GetLe32(message.data()), 100u);
  EXPECT_EQ(core::GetLe32(message.data() + 4), 576u);
  // 3599 seconds after the hour is still the same UTC hour; a local offset of five hours changes
  // nothing, because only UTC enters the key.
  m_clock->setUnixSeconds(kOnHour + 3599);  // later in the same hour, local offset irrelevant
  m_clock->setLocalOffset(-5 * 3600);
  AdvancedRequest got;
  ASSERT_EQ(ReadRequestMessage(message.data(), message.size(), &got), RequestVerdict::kMount);
  const AdvancedRequest want = sampleRequest();
  EXPECT_EQ(std::u16string(got.imagePath), std::u16string(want.imagePath));
  EXPECT_EQ(0, std::memcmp(got.masterKey, want.masterKey, 32));
  EXPECT_EQ(got.deviceNumber, 2u);
  EXPECT_EQ(got.driveLetter, 'E');
  EXPECT_EQ(got.readOnly, 0);
}

TEST_F(AdvancedRequestTest, RequestOfThePreviousHourIsRefused) {
  m_clock->setUnixSeconds(kBeforeHour);
  const std::vector<BYTE> message = BuildRequestMessage(sampleRequest());
  m_clock->setUnixSeconds(kOnHour);
  AdvancedRequest got;
  EXPECT_EQ(ReadRequestMessage(message.data(), message.size(), &got), RequestVerdict::kRefused);
}

// A message of our own making: header {mode, n} over the ciphertext of
// `plain` under the current key, followed by `extra` bytes.
std::vector<BYTE> craft(DWORD mode, const std::vector<BYTE>& plain, long nDelta = 0) {
  BYTE key[32];
  EXPECT_TRUE(RequestKeyAt(clock::FileTimeNow(), key));
  const BYTE iv[16] = {};
  std::uint8_t* cipher = nullptr;
  std::uint32_t n = 0;
  EXPECT_EQ(0, QMCrypt_Encrypt(QMCRYPT_ALG_AES256, plain.data(), static_cast<std::uint32_t>(plain.size()), key, 32,
                               iv, 16, QMCRYPT_MODE_CBC, 0, &cipher, &n));
  std::vector<BYTE> m(8 + n);
  core::PutLe32(m.data(), mode);
  core::PutLe32(m.data() + 4, static_cast<std::uint32_t>(static_cast<long>(n) + nDelta));
  std::memcpy(m.data() + 8, cipher, n);
  QMCrypt_Free(cipher);
  return m;
}

// size bytes, all zero except the command in the first four.
std::vector<BYTE> plainWithCommand(DWORD command, std::size_t size) {
  std::vector<BYTE> p(size, 0);
  core::PutLe32(p.data(), command);
  return p;
}

TEST_F(AdvancedRequestTest, WhatTheServiceAnswers) {
  struct Case {
    const char* what;
    std::vector<BYTE> message;
    RequestVerdict verdict;
  };
  // The header still says 576, but only 192 bytes of ciphertext follow.
  std::vector<BYTE> truncated = craft(100, plainWithCommand(4, 564));
  truncated.resize(200);  // dwMessage still says 576
  std::vector<BYTE> unaligned = craft(100, plainWithCommand(4, 564));
  // 575 is not a multiple of the 16-byte block.
  core::PutLe32(unaligned.data() + 4, 575);
  // Shorter than 8 bytes or with a mode other than 100 gets no answer; everything that passes the
  // header but fails later gets kRefused, and a 100-byte plaintext with command 4 still parses as
  // a mount.
  const Case cases[] = {
      {"empty", {}, RequestVerdict::kNoReply},
      {"seven bytes", {100, 0, 0, 0, 0, 0, 0}, RequestVerdict::kNoReply},
      {"mode 5", craft(5, plainWithCommand(4, 564)), RequestVerdict::kNoReply},
      {"header only", {100, 0, 0, 0, 0, 0, 0, 0}, RequestVerdict::kRefused},
      {"n beyond the message", truncated, RequestVerdict::kRefused},
      {"n not a block multiple", unaligned, RequestVerdict::kRefused},
      {"plaintext of 580 bytes", craft(100, plainWithCommand(4, 580)), RequestVerdict::kRefused},
      {"command 3", craft(100, plainWithCommand(3, 564)), RequestVerdict::kRefused},
      {"short plaintext, rest zero", craft(100, plainWithCommand(4, 100)), RequestVerdict::kMount},
      {"n smaller than what follows", craft(100, plainWithCommand(4, 564), -16), RequestVerdict::kRefused},
  };
  for (const Case& c : cases) {
    AdvancedRequest got;
    // A copy of exactly the message, so ASan sees any read past it.
    std::unique_ptr<BYTE[]> exact(new BYTE[c.message.size() + 1]);
    // Copies only when there is something to copy; the buffer is one byte longer so an empty case
    // never asks for zero bytes.
    if (!c.message.empty()) std::memcpy(exact.get(), c.message.data(), c.message.size());
    EXPECT_EQ(ReadRequestMessage(exact.get(), c.message.size(), &got), c.verdict) << c.what;
  }
}

// All 260 units are set with no NUL; serialising keeps 259 and writes a zero at offset 4 + 2 * 259
// = 522.
TEST_F(AdvancedRequestTest, LongPathsAreCutToTheField) {
  AdvancedRequest r = sampleRequest();
  for (std::size_t i = 0; i < REQUEST_PATH_CHARS; ++i) r.imagePath[i] = u'a';
  BYTE bytes[ADVANCED_REQUEST_SIZE];
  SerializeRequest(r, bytes);
  EXPECT_EQ(bytes[4 + 2 * 259], 0);
  AdvancedRequest back;
  ParseRequest(bytes, &back);
  EXPECT_EQ(std::u16string(back.imagePath).size(), 259u);
}

// A reply longer than 8 bytes still counts when its first 8 are {101, 0}; 7 bytes or mode 100 do
// not.
TEST_F(AdvancedRequestTest, OnlyExactly101And0IsAMount) {
  struct Case {
    std::vector<BYTE> reply;
    bool mounted;
  };
  std::vector<BYTE> longer = BuildReply(0);
  longer.push_back(9);
  const Case cases[] = {
      {BuildReply(0), true},          {BuildReply(-1), false}, {BuildReply(1), false},
      {{100, 0, 0, 0, 0, 0, 0, 0}, false}, {{101, 0, 0, 0, 0, 0, 0}, false}, {longer, true},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplySaysMounted(c.reply.data(), c.reply.size()), c.mounted);
  // 101 followed by -1 as four 0xff bytes, both little-endian.
  EXPECT_EQ(BuildReply(-1), (std::vector<BYTE>{101, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));
}

}  // namespace
}  // namespace lockvane::advrequest
