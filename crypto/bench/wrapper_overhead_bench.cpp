// The one-call wrapper functions against the raw EVP calls they stand on, on
// the same 64 KiB buffers. The "ratio" counter is wrapper time / raw time.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/qmcrypt.h"

namespace {

constexpr std::size_t kSize = 64 * 1024;
// A fixed 32-byte key and all-zero 16-byte IV, the sizes AES-256-CBC takes, so both paths do the
// same work on every iteration.
const std::uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const std::uint8_t kIv[16] = {};

std::vector<std::uint8_t> input() {
  std::vector<std::uint8_t> data(kSize);
  // A repeating byte pattern that is identical on every call, so each benchmark starts from the
  // same input.
  for (std::size_t i = 0; i < kSize; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return data;
}

// A full EVP pass on a fresh context serves as the reference the wrapper is measured against. out
// must hold the input plus a block of padding, and *outLen gets the Update and Final output
// together.
bool rawCipher(bool encrypt, const EVP_CIPHER* cipher, const std::vector<std::uint8_t>& in,
               std::vector<std::uint8_t>& out, int* outLen) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  int m = 0;
  const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  *outLen = n + m;
  return ok;
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, Clock::duration wrapper, Clock::duration raw) {
  // Each iteration handles the buffer twice, once per path, hence kSize * 2. The per-path counters
  // are mean microseconds per iteration, and ratio is total wrapper time over total raw time, so
  // 120 us against 100 us gives 1.2.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize * 2));
  state.counters["wrapper_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(wrapper).count() / state.iterations());
  state.counters["raw_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(raw).count() / state.iterations());
  state.counters["ratio"] = benchmark::Counter(std::chrono::duration<double>(wrapper).count() /
                                               std::chrono::duration<double>(raw).count());
}

void aes256(benchmark::State& state, bool encrypt) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "aes-256-cbc", nullptr);
  std::vector<std::uint8_t> in = input();
  // Room for the input plus padding, the same 32-byte margin the one-call encryption allocates.
  std::vector<std::uint8_t> out(kSize + 32);
  int outLen = 0;
  if (!encrypt) {
    // The decryption benchmark needs ciphertext, so the pattern is encrypted once by the raw path.
    // Because 64 KiB is a whole number of blocks, the padded result of 65552 bytes replaces the
    // input.
    rawCipher(true, cipher, in, out, &outLen);
    in.assign(out.begin(), out.begin() + outLen);
  }
  Clock::duration wrapper{};
  Clock::duration raw{};
  // Both paths are timed by hand inside one loop so their costs can be separated; the framework's
  // own time covers both.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::uint8_t* result = nullptr;
    std::uint32_t resultLen = 0;
    const int rc = encrypt ? QMCrypt_Encrypt(QMCRYPT_ALG_AES256, in.data(), static_cast<std::uint32_t>(in.size()),
                                             kKey, 32, kIv, 16, QMCRYPT_MODE_CBC, 0, &result, &resultLen)
                           : QMCrypt_Decrypt(QMCRYPT_ALG_AES256, in.data(), static_cast<std::uint32_t>(in.size()),
                                             kKey, 32, kIv, 16, QMCRYPT_MODE_CBC, 0, &result, &resultLen);
    benchmark::DoNotOptimize(result);
    // Freeing the result falls inside the wrapper's timed span, because allocating and releasing
    // its output is part of what the one-call function costs.
    QMCrypt_Free(result);
    const auto t1 = Clock::now();
    const bool ok = rawCipher(encrypt, cipher, in, out, &outLen);
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    // The check comes after both timings, so a failed iteration stops the run before its times are
    // added to the totals.
    if (rc != 0 || !ok) {
      state.SkipWithError("cipher failed");
      break;
    }
    wrapper += t1 - t0;
    raw += t2 - t1;
  }
  EVP_CIPHER_free(cipher);
  report(state, wrapper, raw);
}

void BM_Aes256CbcEncrypt64K(benchmark::State& state) { aes256(state, true); }
void BM_Aes256CbcDecrypt64K(benchmark::State& state) { aes256(state, false); }

void BM_Sha1Digest64K(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  const std::vector<std::uint8_t> in = input();
  Clock::duration wrapper{};
  Clock::duration raw{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    CryptoHandle* handle = nullptr;
    CryptoBuffer value{0, nullptr};
    // Init, Update and Final are chained so the first failure skips the remaining steps and leaves
    // its code in rc.
    int rc = QMCrypt_DigestInit(&handle, QMCRYPT_DIGEST_SHA1);
    if (rc == 0) rc = QMCrypt_DigestUpdate(handle, in.data(), static_cast<std::uint32_t>(in.size()), 0);
    if (rc == 0) rc = QMCrypt_DigestFinal(handle, 0, &value);
    benchmark::DoNotOptimize(value.data);
    QMCrypt_FreeBuffer(&value);
    const auto t1 = Clock::now();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    // A fresh context each iteration mirrors the wrapper, which builds a new handle per call.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, in.data(), in.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &digestLen) == 1;
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(digest);
    const auto t2 = Clock::now();
    if (rc != 0 || !ok) {
      state.SkipWithError("digest failed");
      break;
    }
    wrapper += t1 - t0;
    raw += t2 - t1;
  }
  EVP_MD_free(md);
  report(state, wrapper, raw);
}

BENCHMARK(BM_Aes256CbcEncrypt64K);
BENCHMARK(BM_Aes256CbcDecrypt64K);
BENCHMARK(BM_Sha1Digest64K);

}  // namespace
