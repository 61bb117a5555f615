// Throughput of the two sector streams over 64 KiB runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "disklib/disk_internal.h"

namespace {

// Each iteration enciphers the same 64 KiB buffer in place; the streams are XOR, so its contents
// never matter and it is never reset.
void streamBench(benchmark::State& state, WORD cipher) {
  std::vector<BYTE> key(32, 0x5A);
  std::vector<BYTE> data(64 * 1024, 0);
  std::int64_t position = 0;
  for (auto _ : state) {
    lockvane::disklib::ApplySectorCipher(cipher, position, key.data(), 32, data.data(), data.size());
    // Each pass takes the next 64 KiB position, so the timing does not cover one offset only.
    position += static_cast<std::int64_t>(data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}

// The cipher values 1 and 2 select RC4 and AES counter in ApplySectorCipher.
void BM_Rc4SectorStream(benchmark::State& state) { streamBench(state, 1); }
void BM_AesCounterStream(benchmark::State& state) { streamBench(state, 2); }

BENCHMARK(BM_Rc4SectorStream);
BENCHMARK(BM_AesCounterStream);

}  // namespace
