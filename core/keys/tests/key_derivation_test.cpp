/*
 * Checks HMAC-SHA1 and PBKDF2 against the RFC test vectors, and against the openssl command line
 * where it is installed. It then checks the error paths: bad arguments, and a PRF that fails after
 * a set number of calls, whose error must come out unchanged. Master-key wrapping must round-trip,
 * must give other bytes under a wrong password without failing, and must match openssl enc.
 */
#include "core/keys/key_derivation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "testsupport/machine_test.h"
#include "platform/win32/errors.h"

using lockvane::test::FromHex;
using lockvane::test::ToHex;

namespace {

struct HmacCase {
  std::string key;
  std::string data;
  const char* mac;
};

// RFC 2202, section 3.
TEST(HmacSha1Test, Rfc2202Vectors) {
  const HmacCase cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                   "\x18\x19", 25),
       std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : cases) {
    BYTE mac[20] = {};
    // A nonzero last error set before the call shows that success resets it to 0.
    SetLastError(77);
    ASSERT_TRUE(HmacSha1(reinterpret_cast<const BYTE*>(c.key.data()), static_cast<DWORD>(c.key.size()),
                         reinterpret_cast<const BYTE*>(c.data.data()), static_cast<DWORD>(c.data.size()), mac));
    EXPECT_EQ(ToHex(mac, 20), c.mac);
    EXPECT_EQ(GetLastError(), 0u);
  }
}

struct Pbkdf2Case {
  std::string password;
  std::string salt;
  DWORD iterations;
  const char* derived;
};

// RFC 6070 (the 16777216-iteration case is left out for time).
TEST(Pbkdf2Test, Rfc6070Vectors) {
  // The last case contains NUL bytes, so its strings are built with explicit lengths of 9 and 5.
  const Pbkdf2Case cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& c : cases) {
    // The output length comes from the expected hex. For example, 50 hex digits give 25 bytes,
    // which is two PRF blocks with 5 bytes taken from the second.
    std::vector<BYTE> out(std::strlen(c.derived) / 2);
    ASSERT_TRUE(Pbkdf2(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>(c.password.data()),
                       static_cast<DWORD>(c.password.size()), reinterpret_cast<const BYTE*>(c.salt.data()),
                       static_cast<DWORD>(c.salt.size()), c.iterations, out.data(), static_cast<DWORD>(out.size())));
    EXPECT_EQ(ToHex(out), c.derived);
  }
}

// The program's constants against the openssl command line; a short salt
// makes the PRF input smaller than a PRF output, which must still fit.
TEST(Pbkdf2Test, ProgramConstantsMatchOpensslKdf) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  std::string expected = lockvane::test::ShellOutput(
      "openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt pass:rb.wt7.lanterns -kdfopt salt:rb.wt7.corn "
      "-kdfopt iter:4096 PBKDF2");
  std::string hex;
  // Only the hex digits of openssl's output are kept, lowercased to match ToHex; 64 digits make
  // the 32-byte key.
  for (char ch : expected)
    if (std::isxdigit(static_cast<unsigned char>(ch))) hex += static_cast<char>(std::tolower(ch));
  ASSERT_EQ(hex.size(), 64u);
  BYTE key[32] = {};
  ASSERT_TRUE(Pbkdf2HmacSha1(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>("rb.wt7.lanterns"), 15, key));
  EXPECT_EQ(ToHex(key, 32), hex);
  EXPECT_EQ(GetLastError(), 0u);
}

// The number of PRF calls that succeed before failingPrf fails; because of the post-decrement, a
// value of n lets n calls through.
DWORD g_failAfter;
BOOL failingPrf(const BYTE* key, DWORD keyLength, const BYTE* data, DWORD dataLength, BYTE* out) {
  if (g_failAfter-- == 0) {
    SetLastError(1234);
    return FALSE;
  }
  return HmacSha1(key, keyLength, data, dataLength, out);
}

TEST(Pbkdf2Test, ErrorsSetLastError) {
  BYTE out[32];
  const BYTE pw[] = {'p'};
  struct {
    const BYTE* password;
    DWORD length;
    BYTE* out;
  } bad[] = {{pw, 1, nullptr}, {nullptr, 1, out}};
  for (const auto& c : bad) {
    SetLastError(0);
    EXPECT_FALSE(Pbkdf2HmacSha1(&HMAC_SHA1_PRF, c.password, c.length, c.out));
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
  }
  // An empty password is allowed.
  EXPECT_TRUE(Pbkdf2HmacSha1(&HMAC_SHA1_PRF, nullptr, 0, out));

  // 20 matches the HMAC-SHA1 output that failingPrf forwards.
  const PrfDescriptor failing = {failingPrf, 20};
  // 0 fails the very first call, and 1 fails inside the first block's iteration loop. 5000 fails
  // in the second block, since block 1 takes 4096 calls.
  for (DWORD after : {0u, 1u, 5000u}) {
    g_failAfter = after;
    std::memset(out, 0, sizeof out);
    EXPECT_FALSE(Pbkdf2HmacSha1(&failing, pw, 1, out));
    EXPECT_EQ(GetLastError(), 1234u);
  }
}

TEST(WrapMasterKeyTest, RoundTripAndWrongPassword) {
  std::vector<BYTE> master = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  BYTE wrapped[32], back[32], wrong[32];
  ASSERT_EQ(WrapMasterKey("password A", master.data(), wrapped), 1);
  EXPECT_NE(std::vector<BYTE>(wrapped, wrapped + 32), master);
  ASSERT_EQ(UnwrapMasterKey("password A", wrapped, back), 1);
  EXPECT_EQ(std::vector<BYTE>(back, back + 32), master);
  // A wrong password still returns 1, because nothing checks the unwrapped bytes.
  ASSERT_EQ(UnwrapMasterKey("password B", wrapped, wrong), 1);
  EXPECT_NE(std::vector<BYTE>(wrong, wrong + 32), master);
}

// Wrapping is AES-256-CBC with a zero IV under the derived key.
TEST(WrapMasterKeyTest, MatchesOpensslEnc) {
  if (!lockvane::test::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  BYTE derived[32], master[32], wrapped[32];
  for (int i = 0; i < 32; ++i) master[i] = static_cast<BYTE>(0xA0 + i);
  // The derived key is computed separately so it can be given to openssl as -K.
  ASSERT_TRUE(Pbkdf2HmacSha1(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>("secret"), 6, derived));
  ASSERT_EQ(WrapMasterKey("secret", master, wrapped), 1);
  // Each byte goes to printf as a three-digit octal escape, with 0xA0 becoming \240, so every byte
  // value reaches openssl unchanged.
  std::string out = lockvane::test::ShellOutput("printf '" + [&] {
    std::string esc;
    for (BYTE b : master) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      esc += buf;
    }
    return esc;
  }() + "' | openssl enc -aes-256-cbc -nopad -K " + ToHex(derived, 32) + " -iv 00000000000000000000000000000000");
  // With -nopad, 32 input bytes give exactly 32 output bytes.
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(std::memcmp(out.data(), wrapped, 32), 0);
}

}  // namespace
