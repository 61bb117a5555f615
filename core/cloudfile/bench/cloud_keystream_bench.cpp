// The cloud keystream against raw AES-256-CTR (OpenSSL's EVP) over the same
// bytes, timed side by side in each iteration. "keystream/ctr" is CTR's time
// over the keystream's (above 1.0 the keystream is faster).
//   BM_ApplyCloudKeystream: the one-call form, which builds the stream each call.
//   BM_CachedKeystream: the stream kept per open file, as the mapping drive does.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/cloudfile/cloud_file.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ctr {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::uint8_t key[32];
  std::uint8_t iv[16] = {};
  Ctr() {
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, iv);
  }
  ~Ctr() { EVP_CIPHER_CTX_free(ctx); }
  // A fresh counter per call, as a per-file CTR would be positioned per read.
  bool apply(std::uint8_t* buffer, std::size_t length) {
    int out = 0;
    return EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
           EVP_EncryptUpdate(ctx, buffer, &out, buffer, static_cast<int>(length)) == 1;
  }
};

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void report(benchmark::State& state, double ours, double ctr, std::size_t bytes) {
  const double mib = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / (1 << 20);
  state.counters["keystream_MiB/s"] = mib / ours;
  state.counters["ctr_MiB/s"] = mib / ctr;
  state.counters["keystream/ctr"] = ctr / ours;
}

void BM_ApplyCloudKeystream(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> buffer(bytes, 0x5C);
  Ctr ctr;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (ApplyCloudKeystream(ctr.key, 12345, buffer.data(), static_cast<DWORD>(bytes)) != 0)
      state.SkipWithError("keystream failed");
    ours += seconds(start);
    start = Clock::now();
    if (!ctr.apply(buffer.data(), bytes)) state.SkipWithError("ctr failed");
    theirs += seconds(start);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state, ours, theirs, bytes);
}

void BM_CachedKeystream(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> buffer(bytes, 0x5C);
  Ctr ctr;
  auto stream = std::make_unique<lockvane::cloud::CloudKeystream>();
  if (stream->derive(ctr.key) != 0) {
    state.SkipWithError("no keystream");
    return;
  }
  double ours = 0, theirs = 0;
  std::uint64_t position = 12345;
  for (auto _ : state) {
    auto start = Clock::now();
    stream->apply(position, buffer.data(), bytes);
    ours += seconds(start);
    start = Clock::now();
    if (!ctr.apply(buffer.data(), bytes)) state.SkipWithError("ctr failed");
    theirs += seconds(start);
    benchmark::DoNotOptimize(buffer.data());
    position += bytes;
  }
  report(state, ours, theirs, bytes);
}

BENCHMARK(BM_ApplyCloudKeystream)->Arg(4 << 10)->Arg(128 << 10)->Arg(1 << 20);
BENCHMARK(BM_CachedKeystream)->Arg(4 << 10)->Arg(128 << 10)->Arg(1 << 20);

}  // namespace
