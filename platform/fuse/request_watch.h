#pragma once
// A file system's answer wakes the program that asked, and that program's
// next request must then wake the file system's thread in turn. Where a
// sleeping CPU is slow to wake (a virtual machine above all) the two
// wake-ups cost more than the work of a small request. So a thread that has
// answered and comes back for the next request first watches the device for
// a short while: a program working through many files finds it awake. One
// thread of the process watches at a time, only right after a request (an
// idle drive costs nothing) and only with more than one CPU to run on.
#include <sched.h>

#include <chrono>

struct fuse_session;

namespace lockvane::fuseio {

// Yields the CPU, so whatever else waits for it runs first, until `done`
// holds or `watch` has passed; whether `done` held.
template <typename Done>
bool YieldUntil(Done done, std::chrono::microseconds watch) {
  const auto until = std::chrono::steady_clock::now() + watch;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    ::sched_yield();
  }
  return true;
}

// Returns once `fd` has something to read or has been closed at the other
// end, or after the short watch; at once when another thread is watching.
void WatchBriefly(int fd);

// More than one CPU to run on. On a single one, the program that asks needs
// the CPU a watch, or any thread working beside the one that answers, would
// take.
bool SeveralCpus();

// Has a mounted session's loop watch before each read of its device.
bool WatchBeforeReading(fuse_session* session);

}  // namespace lockvane::fuseio
