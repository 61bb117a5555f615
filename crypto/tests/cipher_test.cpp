#include "crypto/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/tests/bytes.h"

namespace {

using lockvane::crypto::test::fromHex;
using lockvane::crypto::test::toHex;
using Bytes = std::vector<std::uint8_t>;

struct Result {
  int rc;
  Bytes out;
};

Result encrypt(std::int32_t alg, const Bytes& in, const Bytes& key, const Bytes& iv, std::uint32_t mode,
               std::uint32_t flags) {
  std::uint8_t* out = nullptr;
  std::uint32_t outLen = 0;
  const int rc = QMCrypt_Encrypt(alg, in.data(), static_cast<std::uint32_t>(in.size()), key.data(),
                                 static_cast<std::int32_t>(key.size()), iv.data(), static_cast<std::int32_t>(iv.size()),
                                 mode, flags, &out, &outLen);
  Result result{rc, {}};
  if (rc == 0) {
    result.out.assign(out, out + outLen);
    QMCrypt_Free(out);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  return result;
}

Result decrypt(std::int32_t alg, const Bytes& in, const Bytes& key, const Bytes& iv, std::uint32_t mode,
               std::uint32_t flags) {
  std::uint8_t* out = nullptr;
  std::uint32_t outLen = 0;
  const int rc = QMCrypt_Decrypt(alg, in.data(), static_cast<std::uint32_t>(in.size()), key.data(),
                                 static_cast<std::int32_t>(key.size()), iv.data(), static_cast<std::int32_t>(iv.size()),
                                 mode, flags, &out, &outLen);
  Result result{rc, {}};
  if (rc == 0) {
    EXPECT_NE(out, nullptr);
    result.out.assign(out, out + outLen);
    QMCrypt_Free(out);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  return result;
}

// NIST SP 800-38A, F.1 (ECB) and F.2 (CBC): four blocks each.
TEST(Cipher, AesMatchesNistVectors) {
  const Bytes plain = fromHex(
      "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
  const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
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
    const Bytes key = fromHex(c.key);
    const Result enc = encrypt(c.alg, plain, key, iv, c.mode, QMCRYPT_FLAG_NO_PADDING);
    ASSERT_EQ(enc.rc, 0);
    EXPECT_EQ(toHex(enc.out), c.cipher);
    const Result dec = decrypt(c.alg, enc.out, key, iv, c.mode, QMCRYPT_FLAG_NO_PADDING);
    ASSERT_EQ(dec.rc, 0);
    EXPECT_EQ(dec.out, plain);
  }
}

}  // namespace
