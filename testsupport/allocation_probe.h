#pragma once
// Replaces the program's global operator new and delete, so include it in
// one source file of a test program only. While an AllocationProbe lives,
// allocations can be made to fail (std::bad_alloc, as when memory runs out)
// and every block can be looked at just before it is freed.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace lockvane::testing {

class AllocationProbe {
 public:
  using Inspect = std::function<void(const unsigned char* block, std::size_t size)>;

  AllocationProbe() = default;
  ~AllocationProbe() { stop(); }
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  // Allocations of more than `bytes` fail; failAll() makes every one fail.
  void failAbove(std::size_t bytes) { state().failAbove.store(bytes); }
  void failAll() { failAbove(0); }
  void onFree(Inspect inspect) {
    state().inspect = std::move(inspect);
    state().inspecting.store(true);
  }
  // Back to plain allocation (also done when the probe goes).
  void stop() {
    state().failAbove.store(kNever);
    state().inspecting.store(false);
    state().inspect = nullptr;
  }

  static constexpr std::size_t kNever = static_cast<std::size_t>(-1);
  struct State {
    std::atomic<std::size_t> failAbove{kNever};
    std::atomic<bool> inspecting{false};
    Inspect inspect;
  };
  static State& state() {
    static State s;
    return s;
  }
};

namespace allocation_probe_detail {

// Each block carries its size in front, so a freed block can be inspected.
constexpr std::size_t kHeader = alignof(std::max_align_t);

inline void* allocate(std::size_t size, bool nothrow) {
  AllocationProbe::State& s = AllocationProbe::state();
  void* raw = size > s.failAbove.load() ? nullptr : std::malloc(size + kHeader);
  if (raw == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  std::memcpy(raw, &size, sizeof size);
  return static_cast<unsigned char*>(raw) + kHeader;
}

inline void release(void* p) {
  if (p == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHeader;
  AllocationProbe::State& s = AllocationProbe::state();
  static thread_local bool inside = false;
  if (s.inspecting.load() && !inside) {
    inside = true;  // the inspection may allocate and free itself
    std::size_t size;
    std::memcpy(&size, raw, sizeof size);
    if (s.inspect) s.inspect(static_cast<const unsigned char*>(p), size);
    inside = false;
  }
  std::free(raw);
}

}  // namespace allocation_probe_detail
}  // namespace lockvane::testing

void* operator new(std::size_t size) { return lockvane::testing::allocation_probe_detail::allocate(size, false); }
void* operator new[](std::size_t size) { return lockvane::testing::allocation_probe_detail::allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return lockvane::testing::allocation_probe_detail::allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return lockvane::testing::allocation_probe_detail::allocate(size, true);
}
void operator delete(void* p) noexcept { lockvane::testing::allocation_probe_detail::release(p); }
void operator delete[](void* p) noexcept { lockvane::testing::allocation_probe_detail::release(p); }
void operator delete(void* p, std::size_t) noexcept { lockvane::testing::allocation_probe_detail::release(p); }
void operator delete[](void* p, std::size_t) noexcept { lockvane::testing::allocation_probe_detail::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { lockvane::testing::allocation_probe_detail::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  lockvane::testing::allocation_probe_detail::release(p);
}
