#pragma once
// Bytes the heap holds for the program now: what a test measures a queue by,
// rather than the process's resident size, which freed pages keep up.
#include <malloc.h>

#include <cstddef>

#include "testsupport/sanitizers.h"

#if LOCKVANE_ASAN || LOCKVANE_TSAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lockvane::testing {

// Under a sanitizer, what its allocator handed out (without the quarantine
// of freed blocks).
inline std::size_t HeapInUse() {
#if LOCKVANE_ASAN || LOCKVANE_TSAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace lockvane::testing
