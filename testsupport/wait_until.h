#pragma once
// Waits for a condition a test expects to come soon. It gives up after a
// deadline, so a regression fails in seconds instead of hanging the run
// until the test runner's own time-out.
#include <chrono>
#include <thread>

namespace lockvane::testing {

constexpr std::chrono::seconds kConditionDeadline{10};

// True once ready() holds; false when the deadline passed first.
template <class Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds deadline = kConditionDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The same for a loop that must keep doing something while it waits.
template <class Ready, class Step>
bool WaitUntil(Ready ready, Step step, std::chrono::milliseconds deadline = kConditionDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    step();
  }
  return true;
}

// The same, looking every `period`: for conditions that cost something to
// look at (a list of windows, a process).
template <class Ready>
bool WaitUntilEvery(Ready ready, std::chrono::milliseconds period, std::chrono::milliseconds deadline) {
  return WaitUntil(ready, [period] { std::this_thread::sleep_for(period); }, deadline);
}

}  // namespace lockvane::testing
