#include "crypto/crypto_core.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "crypto/qmcrypt.h"
#include "testsupport/hex.h"
#include "crypto/tests/memory_hooks.h"

namespace {

using lockvane::crypto::test::HookedHeap;
using lockvane::testing::ToHex;

// ctest runs every test in a process of its own, so this is the process's
// first wrapper call: eight threads make it at the same moment, and each must
// find the set-up complete (the legacy provider for DES, the object names)
// and its error queue clean.
TEST(CryptoCore, EightThreadsMakeTheFirstCallTogether) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Half the threads come in through the digest, half through the cipher.
      if (t % 2 == 1) {
        CryptoHandle* digest = nullptr;
        EXPECT_EQ(QMCrypt_DigestInit(&digest, QMCRYPT_DIGEST_SHA1), 0);
        QMCrypt_FreeHandle(digest);
      }
      const std::uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
      const std::uint8_t iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
      std::uint8_t* out = nullptr;
      std::uint32_t outLen = 0;
      const int rc = QMCrypt_Encrypt(QMCRYPT_ALG_DES, "The quick brown fox jumps over the lazy dog", 43, key, 8, iv, 8,
                                     QMCRYPT_MODE_CBC, 0, &out, &outLen);
      EXPECT_EQ(rc, 0);
      if (rc != 0) return;
      const std::string cipher = ToHex(out, outLen);
      QMCrypt_Free(out);
      EXPECT_EQ(cipher,
                "33d21ca3eebde709ec40331bc453d5f8b193481acff2385f563fd2050dad667c2495d7db6418790deb72a308dd0096e5");
      EXPECT_NE(OBJ_sn2nid("msSmartcardLogin"), NID_undef);
      EXPECT_EQ(ERR_peek_error(), 0u);
      if (cipher.size() == 96) ++good;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads);
}

TEST(CryptoCore, InitializeRunsOnceAndLeavesNoErrors) {
  for (int i = 0; i < 100; ++i) QMCrypt_Initialize();
  EXPECT_EQ(ERR_peek_error(), 0u);  // OBJ_create of identifiers OpenSSL already knows fails quietly
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
  EXPECT_NE(OBJ_sn2nid("msSmartcardLogin"), NID_undef);
  EXPECT_NE(OBJ_txt2nid("2.16.886.1.100.2.51"), NID_undef);
  EXPECT_NE(OBJ_txt2nid("2.16.886.1.100.2.202"), NID_undef);
}

TEST(CryptoCore, FreeBufferAndNullReleases) {
  CryptoBuffer empty{17, nullptr};
  QMCrypt_FreeBuffer(&empty);
  EXPECT_EQ(empty.length, 17u);
  EXPECT_EQ(empty.data, nullptr);

  CryptoBuffer filled{8, static_cast<std::uint8_t*>(QMCrypt_Malloc(8))};
  ASSERT_NE(filled.data, nullptr);
  QMCrypt_FreeBuffer(&filled);
  EXPECT_EQ(filled.length, 0u);
  EXPECT_EQ(filled.data, nullptr);

  QMCrypt_FreeBuffer(nullptr);
  QMCrypt_Free(nullptr);
  QMCrypt_FreeHandle(nullptr);
}

TEST(CryptoCore, HooksCarryEveryAllocation) {
  HookedHeap heap;
  CryptoBuffer out{0, nullptr};
  ASSERT_EQ(QMCrypt_PemEncode("abc", 3, &out, "X"), 0);
  EXPECT_EQ(heap.liveBlocks(), 1u);
  QMCrypt_FreeBuffer(&out);
  EXPECT_EQ(heap.liveBlocks(), 0u);
  EXPECT_EQ(heap.allocations(), 1);

  // The wrapper's own functions as hooks mean the C heap, not a loop.
  QMCrypt_SetMemoryHooks(&QMCrypt_Malloc, &QMCrypt_Free);
  void* p = QMCrypt_Malloc(16);
  EXPECT_NE(p, nullptr);
  QMCrypt_Free(p);
}

TEST(CryptoCore, NewHandleFillsTheRecordOrLeavesOutAlone) {
  int context = 0;
  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_NewHandle(&handle, 3, &context, nullptr, nullptr), 0);
  EXPECT_EQ(handle->type, 3);
  EXPECT_EQ(handle->context, &context);
  EXPECT_EQ(handle->typeOps, nullptr);
  EXPECT_EQ(handle->keyOps, nullptr);
  QMCrypt_FreeHandle(handle);  // an unknown kind leaves the context alone
  EXPECT_EQ(context, 0);

  HookedHeap heap(0);
  CryptoHandle* const sentinel = reinterpret_cast<CryptoHandle*>(0x1);
  handle = sentinel;
  EXPECT_EQ(QMCrypt_NewHandle(&handle, 3, &context, nullptr, nullptr), QMCRYPT_ERR_NO_MEMORY);
  EXPECT_EQ(handle, sentinel);
}

int g_released = 0;

void releaseObject(CryptoHandle* handle) {
  ++g_released;
  std::free(handle->context);
  QMCrypt_Free(handle);
}

TEST(CryptoCore, FreeHandleUsesTheReleaseOperation) {
  static const CryptoTypeOperations withRelease = {nullptr, nullptr, nullptr, nullptr, &releaseObject};
  static const CryptoTypeOperations withoutRelease = {};
  g_released = 0;
  CryptoHandle* handle = nullptr;
  ASSERT_EQ(QMCrypt_NewHandle(&handle, 1, std::malloc(4), &withRelease, nullptr), 0);
  ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
  QMCrypt_FreeHandle(handle);
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(ERR_peek_error(), 0u);

  // A table without a release operation: nothing is released.
  int context = 0;
  ASSERT_EQ(QMCrypt_NewHandle(&handle, 1, &context, &withoutRelease, nullptr), 0);
  QMCrypt_FreeHandle(handle);
  EXPECT_EQ(handle->context, &context);  // still readable
  QMCrypt_Free(handle);
}

// The store's own extra data tells when OpenSSL frees it.
std::atomic<int> g_storesFreed{0};
void countStoreFreed(void*, void*, CRYPTO_EX_DATA*, int, long, void*) { ++g_storesFreed; }

TEST(CryptoCore, FreeHandleReleasesACertificateStore) {
  const int index = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE, 0, nullptr, nullptr, nullptr, &countStoreFreed);
  ASSERT_GE(index, 0);
  HookedHeap heap;
  CryptoHandle* handle = nullptr;
  X509_STORE* store = X509_STORE_new();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(X509_STORE_set_ex_data(store, index, &heap), 1);
  ASSERT_EQ(QMCrypt_NewHandle(&handle, QMCRYPT_HANDLE_CERT_STORE, store, nullptr, nullptr), 0);
  EXPECT_EQ(g_storesFreed.load(), 0);
  QMCrypt_FreeHandle(handle);  // the leak checker also sees whether the store went
  EXPECT_EQ(g_storesFreed.load(), 1);
  EXPECT_EQ(heap.liveBlocks(), 0u);
}

// Every producer of a CryptoBuffer: allocated output first, then a caller's
// buffer one byte too short (5003, the exact size back, nothing written),
// then one of exactly that size (the same bytes, no NUL after them).
TEST(CryptoCore, BufferTooSmallProtocol) {
  using Run = std::function<int(CryptoBuffer&)>;
  auto digest = [](std::uint32_t alg) {
    return [alg](CryptoBuffer& out) {
      CryptoHandle* handle = nullptr;
      if (int rc = QMCrypt_DigestInit(&handle, alg)) return rc;
      QMCrypt_DigestUpdate(handle, "abc", 3, 0);
      const int rc = QMCrypt_DigestFinal(handle, 0, &out);
      if (rc != 0) QMCrypt_FreeHandle(handle);
      return rc;
    };
  };
  auto viaText = [](std::function<int(char**, std::int32_t*)> call) {
    return [call](CryptoBuffer& out) {
      char* text = reinterpret_cast<char*>(out.data);
      std::int32_t len = static_cast<std::int32_t>(out.length);
      const int rc = call(&text, &len);
      out.data = reinterpret_cast<std::uint8_t*>(text);
      out.length = static_cast<std::uint32_t>(len);
      return rc;
    };
  };
  const std::string cert = "\n-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQoL\nDA0O\n-----END CERTIFICATE-----\n";
  struct Producer {
    const char* name;
    Run run;
  };
  const Producer producers[] = {
      {"sha-1 final", digest(QMCRYPT_DIGEST_SHA1)},
      {"sha-512 final", digest(QMCRYPT_DIGEST_SHA512)},
      {"base64 encode", viaText([](char** out, std::int32_t* len) {
         return QMCrypt_Base64Encode("any carnal pleasure, and more of it", 35, out, len);
       })},
      {"base64 decode", viaText([](char** out, std::int32_t* len) {
         auto** bytes = reinterpret_cast<std::uint8_t**>(out);
         return QMCrypt_Base64Decode("YW55IGNhcm5hbCBwbGVhcw==", 24, bytes, len);
       })},
      {"pem encode with label",
       [](CryptoBuffer& out) { return QMCrypt_PemEncode("abcdefgh", 8, &out, "CERTIFICATE"); }},
      {"pem encode without label", [](CryptoBuffer& out) { return QMCrypt_PemEncode("abcdefgh", 8, &out, nullptr); }},
      {"pem decode with label",
       [&cert](CryptoBuffer& out) {
         return QMCrypt_PemDecode(cert.data(), static_cast<std::uint32_t>(cert.size()), &out, "CERTIFICATE");
       }},
      {"pem decode plain", [](CryptoBuffer& out) { return QMCrypt_PemDecode("YWJjZA==\n", 9, &out, nullptr); }},
  };
  for (const Producer& p : producers) {
    SCOPED_TRACE(p.name);
    CryptoBuffer allocated{0, nullptr};
    ASSERT_EQ(p.run(allocated), 0);
    ASSERT_NE(allocated.data, nullptr);
    const std::uint32_t size = allocated.length;
    ASSERT_GT(size, 0u);
    const std::vector<std::uint8_t> expected(allocated.data, allocated.data + size);
    QMCrypt_FreeBuffer(&allocated);

    constexpr std::uint8_t kFill = 0xCC;
    std::vector<std::uint8_t> storage(size + 8, kFill);
    CryptoBuffer shorter{size - 1, storage.data()};
    EXPECT_EQ(p.run(shorter), QMCRYPT_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(shorter.length, size);
    EXPECT_EQ(shorter.data, storage.data());
    EXPECT_EQ(storage, std::vector<std::uint8_t>(size + 8, kFill));

    CryptoBuffer exact{size, storage.data()};
    EXPECT_EQ(p.run(exact), 0);
    EXPECT_EQ(exact.length, size);
    EXPECT_EQ(exact.data, storage.data());
    EXPECT_EQ(std::vector<std::uint8_t>(storage.begin(), storage.begin() + size), expected);
    EXPECT_EQ(storage[size], kFill);

    CryptoBuffer larger{size + 8, storage.data()};
    EXPECT_EQ(p.run(larger), 0);
    EXPECT_EQ(larger.length, size);
  }
}

}  // namespace
