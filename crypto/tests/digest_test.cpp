#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/tests/bytes.h"

namespace {

using lockvane::crypto::test::toHex;

// The pattern every caller follows: init, one update, final into an empty record.
int digestOf(std::uint32_t alg, const std::string& text, std::string* hex) {
  CryptoHandle* handle = nullptr;
  if (int rc = QMCrypt_DigestInit(&handle, alg)) return rc;
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, text.data(), static_cast<std::uint32_t>(text.size()), 0), 0);
  CryptoBuffer out{0, nullptr};
  const int rc = QMCrypt_DigestFinal(handle, 0, &out);
  EXPECT_EQ(rc, 0);
  *hex = toHex(out.data, out.length);
  QMCrypt_FreeBuffer(&out);
  return rc;
}

TEST(Digest, AbcForEveryCode) {
  struct Case {
    std::uint32_t alg;
    const char* digest;
  };
  const Case cases[] = {
      {0, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {QMCRYPT_DIGEST_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {QMCRYPT_DIGEST_MD5, "900150983cd24fb0d6963f7d28e17f72"},
      {QMCRYPT_DIGEST_SHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {QMCRYPT_DIGEST_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {QMCRYPT_DIGEST_SHA384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {QMCRYPT_DIGEST_SHA512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    std::string hex;
    EXPECT_EQ(digestOf(c.alg, "abc", &hex), 0) << c.alg;
    EXPECT_EQ(hex, c.digest) << c.alg;
  }
}

}  // namespace
