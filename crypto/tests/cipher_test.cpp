/*
 * Tests the cipher layer of the crypto core through its C functions: the one-call QMCrypt_Encrypt
 * and QMCrypt_Decrypt, and a streaming handle made by QMCrypt_CipherInit and driven by Init,
 * Update and Final calls. runOneCall wraps both one-call directions, copies a successful output
 * and frees it with QMCrypt_Free. On failure it checks that the out-parameters kept their sentinel
 * values. Known-answer vectors pin AES, DES, 3DES and RC4, and table-driven cases pin output
 * sizes, padding, mode bits and refusals. HookedHeap fails allocations from a given count, reports
 * live blocks and lets a test inspect each block as it is released.
 */
#include "crypto/cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "crypto/digest.h"
#include "testsupport/hex.h"
#include "crypto/tests/memory_hooks.h"

namespace {

using lockvane::testing::FromHex;
using lockvane::crypto::test::HookedHeap;
using lockvane::testing::ToHex;
using Bytes = std::vector<std::uint8_t>;

// Return code and a copy of the output; out stays empty on failure.
struct Result {
  int rc;
  Bytes out;
};

Result runOneCall(bool encrypt, std::int32_t alg, const std::uint8_t* in, std::uint32_t inLen, const std::uint8_t* key,
                  std::int32_t keyLen, const std::uint8_t* iv, std::int32_t ivLen, std::uint32_t mode,
                  std::uint32_t flags) {
  // Neither sentinel is a value a success could hand back, so the failure branch can tell that
  // both out-parameters were left alone.
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(0x1);  // must stay as it is on failure
  std::uint32_t outLen = 0xDEADBEEF;
  const int rc = encrypt ? QMCrypt_Encrypt(alg, in, inLen, key, keyLen, iv, ivLen, mode, flags, &out, &outLen)
                         : QMCrypt_Decrypt(alg, in, inLen, key, keyLen, iv, ivLen, mode, flags, &out, &outLen);
  Result result{rc, {}};
  if (rc == 0) {
    EXPECT_NE(out, nullptr);
    // The output is copied before it is freed, so Result owns its bytes after the call.
    result.out.assign(out, out + outLen);
    QMCrypt_Free(out);
  } else {
    EXPECT_EQ(out, reinterpret_cast<std::uint8_t*>(0x1));
    EXPECT_EQ(outLen, 0xDEADBEEF);
  }
  return result;
}

// Thin wrapper passing vector sizes as the length arguments; decrypt below is the same for the
// other direction.
Result encrypt(std::int32_t alg, const Bytes& in, const Bytes& key, const Bytes& iv, std::uint32_t mode,
               std::uint32_t flags) {
  return runOneCall(true, alg, in.data(), static_cast<std::uint32_t>(in.size()), key.data(),
                    static_cast<std::int32_t>(key.size()), iv.data(), static_cast<std::int32_t>(iv.size()), mode,
                    flags);
}

Result decrypt(std::int32_t alg, const Bytes& in, const Bytes& key, const Bytes& iv, std::uint32_t mode,
               std::uint32_t flags) {
  return runOneCall(false, alg, in.data(), static_cast<std::uint32_t>(in.size()), key.data(),
                    static_cast<std::int32_t>(key.size()), iv.data(), static_cast<std::int32_t>(iv.size()), mode,
                    flags);
}

// Counts up from start and wraps after 0xFF, so 512 bytes from 0x20 repeat the 256 byte values
// twice.
Bytes pattern(std::size_t n, std::uint8_t start) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

// Sixteen zero bytes, the IV length the AES cases need.
const Bytes kZeroIv(16, 0);

// NIST SP 800-38A, F.1 (ECB) and F.2 (CBC): four blocks each.
TEST(Cipher, AesMatchesNistVectors) {
  // Four 16-byte blocks; with QMCRYPT_FLAG_NO_PADDING the ciphertext is exactly these 64 bytes,
  // with no extra pad block.
  const Bytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
  struct Case {
    std::int32_t alg;
    std::uint32_t mode;
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {QMCRYPT_ALG_AES128, QMCRYPT_MODE_ECB, "2b7e151628aed2a6abf7158809cf4f3c",
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
      {QMCRYPT_ALG_AES192, QMCRYPT_MODE_ECB, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
       "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
      {QMCRYPT_ALG_AES256, QMCRYPT_MODE_ECB, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
       "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
      {QMCRYPT_ALG_AES128, QMCRYPT_MODE_CBC, "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {QMCRYPT_ALG_AES192, QMCRYPT_MODE_CBC, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {QMCRYPT_ALG_AES256, QMCRYPT_MODE_CBC, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg << " mode " << c.mode);
    const Bytes key = FromHex(c.key);
    // Padding is switched off in both directions so the output matches the published vectors block
    // for block.
    const Result enc = encrypt(c.alg, plain, key, iv, c.mode, QMCRYPT_FLAG_NO_PADDING);
    ASSERT_EQ(enc.rc, 0);
    EXPECT_EQ(ToHex(enc.out), c.cipher);
    const Result dec = decrypt(c.alg, enc.out, key, iv, c.mode, QMCRYPT_FLAG_NO_PADDING);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.out, plain);
  }
}

// Expected values from the openssl command line (enc -K -iv, with the legacy
// provider loaded), PKCS#7 padding.
TEST(Cipher, DesTripleDesAndRc4KnownAnswers) {
  // 43 bytes, so with PKCS#7 the DES and 3DES outputs are 48 bytes (96 hex digits), while RC4
  // keeps all 43 (86 hex digits).
  const std::string text = "The quick brown fox jumps over the lazy dog";
  const Bytes plain(text.begin(), text.end());
  const Bytes iv8 = FromHex("1234567890abcdef");
  const Bytes noIv;
  struct Case {
    std::int32_t alg;
    std::uint32_t mode;
    const char* key;
    const Bytes* iv;
    const char* cipher;
  };
  const Case cases[] = {
      {QMCRYPT_ALG_DES, QMCRYPT_MODE_CBC, "0123456789abcdef", &iv8,
       "33d21ca3eebde709ec40331bc453d5f8b193481acff2385f563fd2050dad667c2495d7db6418790deb72a308dd0096e5"},
      {1, QMCRYPT_MODE_CBC, "0123456789abcdef", &iv8,
       "33d21ca3eebde709ec40331bc453d5f8b193481acff2385f563fd2050dad667c2495d7db6418790deb72a308dd0096e5"},
      {QMCRYPT_ALG_DES, QMCRYPT_MODE_ECB, "0123456789abcdef", &iv8,
       "a3c6e831ad654880167e47ec24f71d632c1a917234425365743a56f54ad72d0fe0058a32a6999ca7f76382e86ca37cbd"},
      {QMCRYPT_ALG_3DES, QMCRYPT_MODE_CBC, "0123456789abcdeffedcba987654321089abcdef01234567", &iv8,
       "c64e358b46fa685a2783f59e8981b90aa69317b82599d940096587fa34a1a091c27ae033bb1255ede1c9bcb2273e377f"},
      {QMCRYPT_ALG_3DES, QMCRYPT_MODE_ECB, "0123456789abcdeffedcba987654321089abcdef01234567", &iv8,
       "5de3127f7a416b4db4d2e7fe238e09eb1fc955bfe20eb75c79b3875bc403c6ea46c57db8ae316e6f44adc7811d0a048e"},
      // Two-key 3DES: the openssl value is for the key K1 K2 K1.
      {QMCRYPT_ALG_3DES, QMCRYPT_MODE_CBC, "0123456789abcdeffedcba9876543210", &iv8,
       "c90ebacc272c238c7ae45e5e2e41d2607279f6da65693c7a97ce2e875eaccdaeca3878b8136631c33a11ec1ef5225bbe"},
      {QMCRYPT_ALG_RC4, QMCRYPT_MODE_CBC, "0123456789abcdeffedcba9876543210", &noIv,
       "f910fabba348de9c66bf349f169de20b9d43ed76b22b02ee4043a4e4b54f0987499c4491bbce630e1527a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg << " mode " << c.mode << " key " << c.key);
    const Bytes key = FromHex(c.key);
    const Result enc = encrypt(c.alg, plain, key, *c.iv, c.mode, 0);
    ASSERT_EQ(enc.rc, 0);
    EXPECT_EQ(ToHex(enc.out), c.cipher);
    const Result dec = decrypt(c.alg, enc.out, key, *c.iv, c.mode, 0);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.out, plain);
  }
}

TEST(Cipher, TwoKeyTripleDesEqualsK1K2K1) {
  // The same 8-byte halves with K1 repeated at the end, so a 16-byte key must behave as the
  // 24-byte key K1 K2 K1.
  const Bytes k1k2 = FromHex("0011223344556677 8899aabbccddeeff");
  const Bytes k1k2k1 = FromHex("0011223344556677 8899aabbccddeeff 0011223344556677");
  const Bytes iv = FromHex("0001020304050607");
  // 40 bytes are five 8-byte blocks, so padding adds a sixth and both results are 48 bytes.
  const Bytes plain = pattern(40, 3);
  for (std::uint32_t mode : {QMCRYPT_MODE_CBC, QMCRYPT_MODE_ECB}) {
    const Result twoKey = encrypt(QMCRYPT_ALG_3DES, plain, k1k2, iv, mode, 0);
    const Result threeKey = encrypt(QMCRYPT_ALG_3DES, plain, k1k2k1, iv, mode, 0);
    ASSERT_EQ(twoKey.rc, 0);
    ASSERT_EQ(threeKey.rc, 0);
    EXPECT_EQ(twoKey.out, threeKey.out) << mode;
  }
}

// Only the bits 0x30 of the mode count: 0x00 and 0x20 are CBC, 0x10 is ECB.
TEST(Cipher, ModeReadsOnlyItsTwoBits) {
  const Bytes key = pattern(32, 0x40);
  const Bytes iv = pattern(16, 0x90);
  const Bytes plain = pattern(48, 0);
  const Bytes cbc = encrypt(QMCRYPT_ALG_AES256, plain, key, iv, QMCRYPT_MODE_CBC, 0).out;
  const Bytes ecb = encrypt(QMCRYPT_ALG_AES256, plain, key, iv, QMCRYPT_MODE_ECB, 0).out;
  ASSERT_FALSE(cbc.empty());
  ASSERT_NE(cbc, ecb);
  // 0x1A0 & 0x30 = 0x20 selects CBC and 0x1DF & 0x30 = 0x10 selects ECB; the bits outside 0x30 are
  // ignored.
  EXPECT_EQ(encrypt(QMCRYPT_ALG_AES256, plain, key, iv, 0x00, 0).out, cbc);
  EXPECT_EQ(encrypt(QMCRYPT_ALG_AES256, plain, key, iv, 0x1A0, 0).out, cbc);
  EXPECT_EQ(encrypt(QMCRYPT_ALG_AES256, plain, key, iv, 0x1DF, 0).out, ecb);
}

// Output sizes and refusals of the one-call functions.
TEST(Cipher, OneCallSizesAndErrors) {
  // One call per row: inLen bytes from the shared 512-byte input, the first keyLen bytes of the
  // key and the first ivLen bytes of the IV; outLen is checked only when rc is 0.
  struct Case {
    const char* name;
    bool encrypt;
    std::int32_t alg;
    std::int32_t keyLen;
    std::int32_t ivLen;
    std::uint32_t mode;
    std::uint32_t flags;
    std::uint32_t inLen;
    int rc;
    std::uint32_t outLen;
  };
  constexpr bool E = true;
  constexpr bool D = false;
  constexpr std::uint32_t CBC = QMCRYPT_MODE_CBC;
  constexpr std::uint32_t ECB = QMCRYPT_MODE_ECB;
  constexpr std::uint32_t NOPAD = QMCRYPT_FLAG_NO_PADDING;
  // Padding rounds up to the next whole block and always adds at least one byte: 16 gives 32, 0
  // gives 16, 17 gives 32, 5 under AES-192 gives 16, and 8 under DES gives 16.
  const Case cases[] = {
      {"key material, no padding", E, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 32, 0, 32},
      {"512-byte block, no padding", E, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 512, 0, 512},
      {"whole blocks get a pad block", E, QMCRYPT_ALG_AES256, 32, 16, CBC, 0, 16, 0, 32},
      {"empty input gets a pad block", E, QMCRYPT_ALG_AES256, 32, 16, CBC, 0, 0, 0, 16},
      {"partial block rounded up", E, QMCRYPT_ALG_AES256, 32, 16, CBC, 0, 17, 0, 32},
      {"aes-192 with padding", E, QMCRYPT_ALG_AES192, 24, 16, CBC, 0, 5, 0, 16},
      {"aes-128 ecb", E, QMCRYPT_ALG_AES128, 16, 16, ECB, NOPAD, 48, 0, 48},
      {"des pads to 8", E, QMCRYPT_ALG_DES, 8, 8, CBC, 0, 8, 0, 16},
      {"rc4 keeps the length", E, QMCRYPT_ALG_RC4, 16, 0, CBC, 0, 17, 0, 17},
      {"rc4 ignores no padding", E, QMCRYPT_ALG_RC4, 16, 0, CBC, NOPAD, 7, 0, 7},
      {"rc4 ignores the mode", E, QMCRYPT_ALG_RC4, 16, 0, 0x30, 0, 5, 0, 5},
      {"rc4 decrypts to the length", D, QMCRYPT_ALG_RC4, 16, 0, CBC, 0, 17, 0, 17},
      {"decrypt without padding", D, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 32, 0, 32},
      {"decrypt empty without padding", D, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 0, 0, 0},
      {"decrypt empty with padding", D, QMCRYPT_ALG_AES256, 32, 16, CBC, 0, 0, QMCRYPT_ERR_DECRYPT, 0},
      {"partial block, no padding", E, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 31, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"partial block, no padding, decrypt", D, QMCRYPT_ALG_AES256, 32, 16, CBC, NOPAD, 31, QMCRYPT_ERR_BAD_ARGUMENT,
       0},
      {"partial block, padding, decrypt", D, QMCRYPT_ALG_AES256, 32, 16, CBC, 0, 31, QMCRYPT_ERR_DECRYPT, 0},
      {"ecb still needs a 16-byte iv", E, QMCRYPT_ALG_AES256, 32, 0, ECB, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"rc4 takes no iv", E, QMCRYPT_ALG_RC4, 16, 16, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"rc4 key of 8", E, QMCRYPT_ALG_RC4, 8, 0, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"aes-256 key of 16", E, QMCRYPT_ALG_AES256, 16, 16, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"aes iv of 8", E, QMCRYPT_ALG_AES128, 16, 8, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"des key of 16", E, QMCRYPT_ALG_DES, 16, 8, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"3des key of 8", E, QMCRYPT_ALG_3DES, 8, 8, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"algorithm 8", E, 8, 32, 16, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"algorithm -1", E, -1, 32, 16, CBC, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"mode 0x30", E, QMCRYPT_ALG_AES256, 32, 16, 0x30, 0, 16, QMCRYPT_ERR_BAD_ARGUMENT, 0},
      {"algorithm 3 is not offered", E, 3, 8, 8, CBC, 0, 16, QMCRYPT_ERR_UNAVAILABLE, 0},
  };
  // The buffers are as long as the largest lengths in the table, so every row reads only real
  // memory.
  const Bytes key = pattern(32, 0x11);
  const Bytes iv = pattern(16, 0x77);
  const Bytes in = pattern(512, 0x20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = runOneCall(c.encrypt, c.alg, in.data(), c.inLen, key.data(), c.keyLen, iv.data(), c.ivLen, c.mode,
                                c.flags);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(r.out.size(), c.outLen);
    }
  }
}

TEST(Cipher, OneCallRefusesMissingArguments) {
  const Bytes key = pattern(32, 1);
  const Bytes in = pattern(16, 2);
  std::uint8_t* out = nullptr;
  std::uint32_t outLen = 0;
  EXPECT_EQ(QMCrypt_Encrypt(QMCRYPT_ALG_AES256, in.data(), 16, nullptr, 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, 0,
                            &out, &outLen),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Encrypt(QMCRYPT_ALG_AES256, in.data(), 16, key.data(), 32, nullptr, 16, QMCRYPT_MODE_CBC, 0, &out,
                            &outLen),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Encrypt(QMCRYPT_ALG_AES256, nullptr, 16, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, 0,
                            &out, &outLen),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Decrypt(QMCRYPT_ALG_AES256, in.data(), 16, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, 0,
                            nullptr, &outLen),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_Decrypt(QMCRYPT_ALG_AES256, in.data(), 16, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, 0,
                            &out, nullptr),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  // RC4 has no IV, so none is needed.
  EXPECT_EQ(QMCrypt_Encrypt(QMCRYPT_ALG_RC4, in.data(), 16, key.data(), 16, nullptr, 0, 0, 0, &out, &outLen), 0);
  QMCrypt_Free(out);
}

// Lengths that would overflow the output buffer's size are refused before
// anything is read: the input here is one byte.
TEST(Cipher, HugeInputLengthIsRefused) {
  const Bytes key = pattern(32, 1);
  // A single byte; each length is far beyond it, so the call must fail on the length without
  // reading.
  const std::uint8_t one = 0;
  for (std::uint32_t inLen : {std::uint32_t{INT_MAX} - 31, std::uint32_t{INT_MAX}, std::uint32_t{0xFFFFFFF0},
                              std::uint32_t{0xFFFFFFFF}}) {
    for (bool enc : {true, false}) {
      // Both directions with padding on, for every length in the list.
      const Result r =
          runOneCall(enc, QMCRYPT_ALG_AES256, &one, inLen, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, 0);
      EXPECT_EQ(r.rc, QMCRYPT_ERR_BAD_ARGUMENT) << inLen;
    }
  }
}

TEST(Cipher, EmptyInputRoundTrip) {
  const Bytes key = pattern(32, 9);
  // Empty plaintext still gets one full pad block, 16 bytes, and decrypts back to nothing.
  const Result enc = encrypt(QMCRYPT_ALG_AES256, {}, key, kZeroIv, QMCRYPT_MODE_CBC, 0);
  ASSERT_EQ(enc.rc, 0);
  ASSERT_EQ(enc.out.size(), 16u);
  const Result dec = decrypt(QMCRYPT_ALG_AES256, enc.out, key, kZeroIv, QMCRYPT_MODE_CBC, 0);
  EXPECT_EQ(dec.rc, 0);
  EXPECT_TRUE(dec.out.empty());
}

// An empty result still comes as a pointer the caller can pass to QMCrypt_Free.
TEST(Cipher, EmptyDecryptionHandsOutABuffer) {
  const Bytes key = pattern(32, 9);
  std::uint8_t* out = nullptr;
  std::uint32_t outLen = 99;
  // A null input with length 0 is accepted when padding is off.
  ASSERT_EQ(QMCrypt_Decrypt(QMCRYPT_ALG_AES256, nullptr, 0, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC,
                            QMCRYPT_FLAG_NO_PADDING, &out, &outLen),
            0);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(outLen, 0u);
  QMCrypt_Free(out);
}

TEST(Cipher, WrongKeyFailsPaddingOrYieldsGarbage) {
  const Bytes key = pattern(32, 0x30);
  Bytes wrongKey = key;
  // Flipping the lowest bit of the last key byte gives a key that differs in one bit.
  wrongKey[31] ^= 1;
  // 45 bytes pad to 48, three AES blocks.
  const Bytes plain = pattern(45, 0x61);
  const Result enc = encrypt(QMCRYPT_ALG_AES256, plain, key, kZeroIv, QMCRYPT_MODE_CBC, 0);
  ASSERT_EQ(enc.rc, 0);
  // For this key and data the wrong-key result ends in bytes that are not valid padding, so
  // decryption must fail instead of returning wrong bytes.
  EXPECT_EQ(decrypt(QMCRYPT_ALG_AES256, enc.out, wrongKey, kZeroIv, QMCRYPT_MODE_CBC, 0).rc, QMCRYPT_ERR_DECRYPT);

  // With padding checks off, the same wrong key must yield all 48 bytes, and the first 45 must not
  // be the plaintext.
  const Result raw = decrypt(QMCRYPT_ALG_AES256, enc.out, wrongKey, kZeroIv, QMCRYPT_MODE_CBC, QMCRYPT_FLAG_NO_PADDING);
  ASSERT_EQ(raw.rc, 0);
  EXPECT_EQ(raw.out.size(), enc.out.size());
  EXPECT_NE(Bytes(raw.out.begin(), raw.out.begin() + 45), plain);
}

// Neither the key and IV copies nor the plaintext of a failed decryption may
// be left in memory the wrapper gives back.
TEST(Cipher, SecretsAreWipedBeforeRelease) {
  const Bytes key = FromHex("c3a5c3a5 5ac35ac3 a5c3a5c3 c35ac35a 0f1e2d3c 4b5a6978 8796a5b4 c3d2e1f0");
  const Bytes iv = FromHex("f0e1d2c3 b4a59687 78695a4b 3c2d1e0f");
  const std::string secret = "the master key of the safety box";  // 32 bytes
  const Bytes plain(secret.begin(), secret.end());
  const Result enc = encrypt(QMCRYPT_ALG_AES256, plain, key, iv, QMCRYPT_MODE_CBC, 0);
  ASSERT_EQ(enc.rc, 0);
  Bytes broken = enc.out;
  broken.back() ^= 0x55;  // spoils the padding: Final fails after Update wrote the plaintext

  // The heap is hooked only after the first encryption, so blocks released by that setup call are
  // not inspected.
  HookedHeap heap;
  int released = 0;
  // Runs on each block as it is released and searches it for the first 16 bytes of the key, the IV
  // and the plaintext; the IV is only 16 bytes, so its whole value is the needle.
  heap.onRelease([&](const std::uint8_t* block, std::size_t size) {
    ++released;
    for (const Bytes* needle : {&key, &iv, &plain}) {
      const Bytes head(needle->begin(), needle->begin() + 16);
      EXPECT_EQ(std::search(block, block + size, head.begin(), head.end()), block + size) << "block of " << size;
    }
  });
  EXPECT_EQ(decrypt(QMCRYPT_ALG_AES256, broken, key, iv, QMCRYPT_MODE_CBC, 0).rc, QMCRYPT_ERR_DECRYPT);
  EXPECT_EQ(encrypt(QMCRYPT_ALG_AES256, plain, key, iv, QMCRYPT_MODE_CBC, 0).rc, 0);
  EXPECT_GE(released, 5);  // record, handle and output buffer of each call, less the handed-out ciphertext
  EXPECT_EQ(heap.liveBlocks(), 0u);
}

// Every allocation of a one-call function can fail: the result is 5002, the
// out-parameters stay as they were and nothing is left allocated.
TEST(Cipher, AllocationFailuresLeaveNothingBehind) {
  const Bytes key = pattern(32, 5);
  const Bytes plain = pattern(20, 0);
  for (bool enc : {true, false}) {
    // Raises the failing allocation one at a time until a call succeeds, which makes every
    // allocation in turn the one that fails.
    for (int failFrom = 0;; ++failFrom) {
      SCOPED_TRACE(testing::Message() << (enc ? "encrypt" : "decrypt") << " failing from " << failFrom);
      HookedHeap heap(failFrom);
      // 16 of the 20 plaintext bytes with padding off: one whole block, so the call itself has no
      // reason to fail.
      const Result r = runOneCall(enc, QMCRYPT_ALG_AES256, plain.data(), 16, key.data(), 32, kZeroIv.data(), 16,
                                  QMCRYPT_MODE_CBC, QMCRYPT_FLAG_NO_PADDING);
      if (r.rc == 0) {
        EXPECT_EQ(failFrom, 3);  // record, handle, output
        break;
      }
      EXPECT_EQ(r.rc, QMCRYPT_ERR_NO_MEMORY);
      EXPECT_EQ(heap.liveBlocks(), 0u);
      // Stops the loop if the call never succeeds.
      ASSERT_LT(failFrom, 10);
    }
  }
}

// Fixture with one AES-256 CBC handle built from a fixed key and IV; each test restarts it with
// EncryptInit or DecryptInit before streaming.
class CipherHandle : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QMCrypt_CipherInit(QMCRYPT_ALG_AES256, m_key.data(), 32, m_iv.data(), 16, QMCRYPT_MODE_CBC, &m_handle),
              0);
    ASSERT_NE(m_handle, nullptr);
    // A handle made by CipherInit reports the cipher handle type.
    EXPECT_EQ(m_handle->type, QMCRYPT_HANDLE_CIPHER);
  }
  void TearDown() override { QMCrypt_FreeHandle(m_handle); }

  // Feeds the input in the given pieces and finishes.
  int stream(bool encrypt, const Bytes& in, const std::vector<std::size_t>& pieces, std::uint32_t flags, Bytes* out) {
    // Sized to the input plus one block for each Update and one for Final, more than either can
    // emit.
    out->assign(in.size() + 16 * (pieces.size() + 1), 0);
    std::size_t pos = 0;
    std::size_t written = 0;
    for (std::size_t piece : pieces) {
      std::int32_t n = 0;
      const int rc = encrypt ? QMCrypt_EncryptUpdate(m_handle, in.data() + pos, static_cast<std::int32_t>(piece),
                                                     out->data() + written, &n)
                             : QMCrypt_DecryptUpdate(m_handle, in.data() + pos, static_cast<std::int32_t>(piece),
                                                     out->data() + written, &n);
      // An Update failure returns at once, without calling Final and without trimming out.
      if (rc != 0) return rc;
      pos += piece;
      written += static_cast<std::size_t>(n);
    }
    std::int32_t m = 0;
    const int rc = encrypt ? QMCrypt_EncryptFinal(m_handle, out->data() + written, &m, flags)
                           : QMCrypt_DecryptFinal(m_handle, out->data() + written, &m, flags);
    // Trimmed to what was written, even when Final fails.
    out->resize(written + static_cast<std::size_t>(m));
    return rc;
  }

  const Bytes m_key = pattern(32, 0xA0);
  const Bytes m_iv = pattern(16, 0x10);
  CryptoHandle* m_handle = nullptr;
};

TEST_F(CipherHandle, StreamingMatchesOneCallAndTheHandleRestarts) {
  const Bytes plain = pattern(64, 7);
  const Bytes expected = encrypt(QMCRYPT_ALG_AES256, plain, m_key, m_iv, QMCRYPT_MODE_CBC, 0).out;
  Bytes cipher;
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, nullptr, 0), 0);
  // Pieces of 1, 15, 17 and 31 bytes sum to 64 and cut across block boundaries, but the ciphertext
  // must still equal the one-call result.
  ASSERT_EQ(stream(true, plain, {1, 15, 17, 31}, 0, &cipher), 0);
  EXPECT_EQ(cipher, expected);

  // Same handle, other direction, stored IV.
  Bytes back;
  ASSERT_EQ(QMCrypt_DecryptInit(m_handle, nullptr, 0), 0);
  // The ciphertext is 80 bytes, 64 plus a pad block, fed as 5 and 75.
  ASSERT_EQ(stream(false, cipher, {5, 75}, 0, &back), 0);
  EXPECT_EQ(back, plain);

  // An IV given to Init replaces the stored one for this run only.
  const Bytes otherIv = pattern(16, 0xEE);
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, otherIv.data(), 0), 0);
  ASSERT_EQ(stream(true, plain, {64}, 0, &cipher), 0);
  EXPECT_EQ(cipher, encrypt(QMCRYPT_ALG_AES256, plain, m_key, otherIv, QMCRYPT_MODE_CBC, 0).out);
  // Restarting with a null IV must go back to the IV stored at CipherInit.
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, nullptr, 0), 0);
  ASSERT_EQ(stream(true, plain, {64}, 0, &cipher), 0);
  EXPECT_EQ(cipher, expected);
}

TEST_F(CipherHandle, NoPaddingFinalRefusesAPartialBlock) {
  const Bytes plain = pattern(40, 1);
  Bytes out;
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, nullptr, QMCRYPT_FLAG_NO_PADDING), 0);
  // 40 bytes leave 8 after two whole blocks, which Final refuses when padding is off.
  EXPECT_EQ(stream(true, plain, {20, 20}, QMCRYPT_FLAG_NO_PADDING, &out), QMCRYPT_ERR_BAD_ARGUMENT);
  ASSERT_EQ(QMCrypt_DecryptInit(m_handle, nullptr, QMCRYPT_FLAG_NO_PADDING), 0);
  // 33 bytes of input to decrypt leave one byte beyond two blocks.
  EXPECT_EQ(stream(false, plain, {33}, QMCRYPT_FLAG_NO_PADDING, &out), QMCRYPT_ERR_BAD_ARGUMENT);
  // A restart forgets what the last run was fed.
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, nullptr, QMCRYPT_FLAG_NO_PADDING), 0);
  EXPECT_EQ(stream(true, plain, {16, 16}, QMCRYPT_FLAG_NO_PADDING, &out), 0);
  EXPECT_EQ(out.size(), 32u);
}

TEST_F(CipherHandle, RefusesOtherHandlesAndNullArguments) {
  CryptoHandle* digest = nullptr;
  ASSERT_EQ(QMCrypt_DigestInit(&digest, QMCRYPT_DIGEST_SHA1), 0);
  // A cipher-type handle created with null contents: its type passes the check, but it holds no
  // cipher state.
  CryptoHandle* empty = nullptr;
  ASSERT_EQ(QMCrypt_NewHandle(&empty, QMCRYPT_HANDLE_CIPHER, nullptr, nullptr, nullptr), 0);

  std::uint8_t in[16] = {};
  std::uint8_t out[32] = {};
  std::int32_t outLen = 0;
  struct Case {
    CryptoHandle* handle;
    int rc;
  };
  // A digest handle fails the type check; the empty cipher handle and a null handle are refused as
  // bad arguments by every one of the six calls.
  for (const Case& c : {Case{digest, QMCRYPT_ERR_HANDLE_TYPE}, Case{empty, QMCRYPT_ERR_BAD_ARGUMENT},
                        Case{nullptr, QMCRYPT_ERR_BAD_ARGUMENT}}) {
    EXPECT_EQ(QMCrypt_EncryptInit(c.handle, nullptr, 0), c.rc);
    EXPECT_EQ(QMCrypt_DecryptInit(c.handle, nullptr, 0), c.rc);
    EXPECT_EQ(QMCrypt_EncryptUpdate(c.handle, in, 16, out, &outLen), c.rc);
    EXPECT_EQ(QMCrypt_DecryptUpdate(c.handle, in, 16, out, &outLen), c.rc);
    EXPECT_EQ(QMCrypt_EncryptFinal(c.handle, out, &outLen, 0), c.rc);
    EXPECT_EQ(QMCrypt_DecryptFinal(c.handle, out, &outLen, 0), c.rc);
  }
  EXPECT_EQ(QMCrypt_CipherInit(QMCRYPT_ALG_AES256, m_key.data(), 32, m_iv.data(), 16, QMCRYPT_MODE_CBC, nullptr),
            QMCRYPT_ERR_BAD_ARGUMENT);
  // After a fresh restart, each of the calls below passes exactly one bad argument to a usable
  // handle.
  ASSERT_EQ(QMCrypt_EncryptInit(m_handle, nullptr, 0), 0);
  EXPECT_EQ(QMCrypt_EncryptUpdate(m_handle, in, -1, out, &outLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_EncryptUpdate(m_handle, nullptr, 16, out, &outLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_EncryptUpdate(m_handle, in, 16, nullptr, &outLen), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_EncryptFinal(m_handle, out, nullptr, 0), QMCRYPT_ERR_BAD_ARGUMENT);

  QMCrypt_FreeHandle(digest);
  QMCrypt_FreeHandle(empty);
}

TEST(Cipher, FailedInitLeavesOutAlone) {
  const Bytes key = pattern(32, 1);
  CryptoHandle* sentinel = reinterpret_cast<CryptoHandle*>(0x1);
  CryptoHandle* out = sentinel;
  // A 31-byte key for AES-256 is refused.
  EXPECT_EQ(QMCrypt_CipherInit(QMCRYPT_ALG_AES256, key.data(), 31, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, &out),
            QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_CipherInit(3, key.data(), 8, kZeroIv.data(), 8, QMCRYPT_MODE_CBC, &out), QMCRYPT_ERR_UNAVAILABLE);
  // Failing from either of the first two allocations must report QMCRYPT_ERR_NO_MEMORY and leave
  // no block allocated.
  for (int failFrom : {0, 1}) {
    HookedHeap heap(failFrom);
    EXPECT_EQ(QMCrypt_CipherInit(QMCRYPT_ALG_AES256, key.data(), 32, kZeroIv.data(), 16, QMCRYPT_MODE_CBC, &out),
              QMCRYPT_ERR_NO_MEMORY);
    EXPECT_EQ(heap.liveBlocks(), 0u);
  }
  // None of the failed calls may have stored a handle.
  EXPECT_EQ(out, sentinel);
}

}  // namespace
