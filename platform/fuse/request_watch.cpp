// Kept free of libfuse: the I/O library loaded into ntfs-3g uses it too.
#include <poll.h>
#include <sched.h>

#include <atomic>
#include <chrono>

#include "platform/fuse/request_watch.h"

namespace lockvane::fuseio {

namespace {

// Longer than a program takes from one answer to its next request, short
// enough that the last request of a burst leaves next to nothing behind. A
// program writing a large file comes back 40-60 us after each answer here
// (woken, then its next 128 KiB copied in), and now and then later still.
constexpr auto kWatch = std::chrono::microseconds(100);

std::atomic_flag g_watching = ATOMIC_FLAG_INIT;

}  // namespace

bool SeveralCpus() {
  cpu_set_t cpus;
  return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

void WatchBriefly(int fd) {
  static const bool worthIt = SeveralCpus();
  if (!worthIt || g_watching.test_and_set(std::memory_order_acquire)) return;
  pollfd p{fd, POLLIN, 0};
  YieldUntil([&] { return ::poll(&p, 1, 0) != 0; }, kWatch);
  g_watching.clear(std::memory_order_release);
}

}  // namespace lockvane::fuseio
