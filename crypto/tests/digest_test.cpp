#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/cipher.h"
#include "testsupport/hex.h"
#include "crypto/tests/memory_hooks.h"

namespace {

using lockvane::testing::ToHex;

// The pattern every caller follows: init, one update, final into an empty record.
int digestOf(std::uint32_t alg, const std::string& text, std::string* hex) {
  CryptoHandle* handle = nullptr;
  if (int rc = QMCrypt_DigestInit(&handle, alg)) return rc;
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, text.data(), static_cast<std::uint32_t>(text.size()), 0), 0);
  CryptoBuffer out{0, nullptr};
  const int rc = QMCrypt_DigestFinal(handle, 0, &out);
  EXPECT_EQ(rc, 0);
  *hex = ToHex(out.data, out.length);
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

namespace {

using lockvane::testing::ToHex;

TEST(Digest, OnlyTheLowFourBitsCount) {
  struct Case {
    std::uint32_t alg;
    int rc;
    const char* digest;
  };
  const Case cases[] = {
      {0x10012, 0, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {0x11, 0, "900150983cd24fb0d6963f7d28e17f72"},
      {0xFFFF0004, 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {7, QMCRYPT_ERR_BAD_ARGUMENT, ""},
      {15, QMCRYPT_ERR_BAD_ARGUMENT, ""},
      {0x17, QMCRYPT_ERR_BAD_ARGUMENT, ""},
  };
  for (const Case& c : cases) {
    std::string hex;
    EXPECT_EQ(digestOf(c.alg, "abc", &hex), c.rc) << c.alg;
    EXPECT_EQ(hex, c.digest) << c.alg;
  }
}

TEST(Digest, UpdatesAccumulate) {
  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1), 0);
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, "a", 1, 0), 0);
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, nullptr, 0, 0), 0);
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, "bc", 2, 0), 0);
  std::uint8_t value[20];
  CryptoBuffer out{sizeof(value), value};
  ASSERT_EQ(QMCrypt_DigestFinal(handle, 0, &out), 0);
  EXPECT_EQ(out.data, value);
  EXPECT_EQ(ToHex(value, out.length), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// A Final that found no room keeps the handle and the value: the caller can
// repeat it with a big enough buffer, but feed nothing more.
TEST(Digest, TooSmallBufferKeepsTheHandle) {
  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1), 0);
  ASSERT_EQ(QMCrypt_DigestUpdate(handle, "abc", 3, 0), 0);
  std::uint8_t value[20] = {};
  CryptoBuffer out{19, value};
  ASSERT_EQ(QMCrypt_DigestFinal(handle, 0, &out), QMCRYPT_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(out.length, 20u);
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, "d", 1, 0), QMCRYPT_ERR_BAD_ARGUMENT);
  ASSERT_EQ(QMCrypt_DigestFinal(handle, 0, &out), 0);
  EXPECT_EQ(ToHex(value, out.length), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, RefusesOtherHandlesAndNullArguments) {
  const std::uint8_t key[16] = {};
  CryptoHandle* cipher = nullptr;
  ASSERT_EQ(QMCrypt_CipherInit(4, key, 16, nullptr, 0, 0, &cipher), 0);
  CryptoHandle* empty = nullptr;
  ASSERT_EQ(QMCrypt_NewHandle(&empty, QMCRYPT_HANDLE_DIGEST, nullptr, nullptr, nullptr), 0);
  CryptoBuffer out{0, nullptr};
  struct Case {
    CryptoHandle* handle;
    int rc;
  };
  for (const Case& c : {Case{cipher, QMCRYPT_ERR_HANDLE_TYPE}, Case{empty, QMCRYPT_ERR_BAD_ARGUMENT},
                        Case{nullptr, QMCRYPT_ERR_BAD_ARGUMENT}}) {
    EXPECT_EQ(QMCrypt_DigestUpdate(c.handle, "abc", 3, 0), c.rc);
    EXPECT_EQ(QMCrypt_DigestFinal(c.handle, 0, &out), c.rc);
  }
  EXPECT_EQ(QMCrypt_DigestInit(nullptr, QMCRYPT_DIGEST_SHA1), QMCRYPT_ERR_BAD_ARGUMENT);

  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1), 0);
  EXPECT_EQ(QMCrypt_DigestUpdate(handle, nullptr, 3, 0), QMCRYPT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(QMCrypt_DigestFinal(handle, 0, nullptr), QMCRYPT_ERR_BAD_ARGUMENT);
  QMCrypt_FreeHandle(handle);  // released without Final
  QMCrypt_FreeHandle(cipher);
  QMCrypt_FreeHandle(empty);
}

TEST(Digest, AllocationFailuresLeaveOutAlone) {
  CryptoHandle* const sentinel = reinterpret_cast<CryptoHandle*>(0x1);
  for (int failFrom : {0, 1}) {
    lockvane::crypto::test::HookedHeap heap(failFrom);
    CryptoHandle* out = sentinel;
    EXPECT_EQ(QMCrypt_DigestInit(&out, QMCRYPT_DIGEST_SHA1), QMCRYPT_ERR_NO_MEMORY);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(heap.liveBlocks(), 0u);
  }
  // Final's own allocation: the handle survives and can be finished later.
  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_MD5), 0);
  CryptoBuffer out{7, nullptr};
  {
    lockvane::crypto::test::HookedHeap heap(0);
    EXPECT_EQ(QMCrypt_DigestFinal(handle, 0, &out), QMCRYPT_ERR_NO_MEMORY);
  }
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.length, 7u);
  ASSERT_EQ(QMCrypt_DigestFinal(handle, 0, &out), 0);
  EXPECT_EQ(ToHex(out.data, out.length), "d41d8cd98f00b204e9800998ecf8427e");
  QMCrypt_FreeBuffer(&out);
}

}  // namespace
