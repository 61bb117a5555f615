#pragma once
// Installs the wrapper's memory hooks for the life of the object: counts the
// wrapper's allocations, can make them fail from the n-th on, and lets a test
// look at every block just before it is released.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "crypto/crypto_core.h"

namespace lockvane::crypto::test {

class HookedHeap {
 public:
  // failFrom: allocations numbered from 0; the one numbered failFrom and all
  // after it fail. Negative: none fails.
  explicit HookedHeap(int failFrom = -1) {
    state().failFrom = failFrom;
    state().allocations = 0;
    state().live.clear();
    state().onRelease = nullptr;
    QMCrypt_SetMemoryHooks(&alloc, &release);
  }
  ~HookedHeap() { QMCrypt_SetMemoryHooks(nullptr, nullptr); }
  HookedHeap(const HookedHeap&) = delete;
  HookedHeap& operator=(const HookedHeap&) = delete;

  int allocations() const { return state().allocations; }
  std::size_t liveBlocks() const { return state().live.size(); }
  void onRelease(std::function<void(const std::uint8_t*, std::size_t)> inspect) {
    state().onRelease = std::move(inspect);
  }

 private:
  struct State {
    std::mutex lock;
    int failFrom = -1;
    int allocations = 0;
    std::map<void*, std::size_t> live;
    std::function<void(const std::uint8_t*, std::size_t)> onRelease;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void* alloc(std::uint32_t size) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const int number = s.allocations++;
    if (s.failFrom >= 0 && number >= s.failFrom) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) s.live[p] = size;
    return p;
  }
  static void release(void* p) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.live.find(p);
    if (it != s.live.end()) {
      if (s.onRelease) s.onRelease(static_cast<const std::uint8_t*>(p), it->second);
      s.live.erase(it);
    }
    std::free(p);
  }
};

}  // namespace lockvane::crypto::test
