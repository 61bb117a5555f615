/*
 * Tests RootUiLoop's queue, repeating timers and Stop, each run on the test thread that builds the
 * loop and is therefore its UI thread. Work is posted from, and Stop called from, other threads.
 */
#include "platform/desktop/root_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lockvane::desktop {
namespace {

TEST(RootUiLoop, PostedWorkRunsOnTheUiThreadInOrder) {
  RootUiLoop loop;
  std::vector<int> order;
  std::thread other([&] {
    // The thread is joined before RunUntil, so all three posts are already queued. RunUntil checks
    // done before taking each item and returns after the third.
    for (int i = 0; i < 3; ++i) loop.Post([&, i] { order.push_back(i); });
  });
  other.join();
  loop.RunUntil([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  loop.Stop();
  EXPECT_FALSE(loop.Post([] {}));
}

TEST(RootUiLoop, TimersRepeatUntilKilledAndASecondSetRestartsThem) {
  RootUiLoop loop;
  int fast = 0;
  int slow = 0;
  loop.SetTimer(1, 10, [&] {
    if (++fast == 3) loop.KillTimer(1);
  });
  loop.SetTimer(2, 60000, [&] { ++slow; });
  // Setting key 2 again replaces the 60 s period with 5 ms and gives it a new generation, so slow
  // reaches 2 within this run.
  loop.SetTimer(2, 5, [&] { ++slow; });
  loop.RunUntil([&] { return fast == 3 && slow >= 2; });
  EXPECT_EQ(fast, 3);
  // A killed timer fires no more, even when it was already due.
  loop.KillTimer(2);
  const int before = slow;
  bool later = false;
  // Timer 3 keeps the loop running for 30 ms, long enough for a surviving 5 ms timer to fire
  // several times.
  loop.SetTimer(3, 30, [&] { later = true; });
  loop.RunUntil([&] { return later; });
  EXPECT_EQ(slow, before);
  EXPECT_EQ(fast, 3);
}

TEST(RootUiLoop, StopEndsANestedRunFromAnotherThread) {
  RootUiLoop loop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Stop();
  });
  // done never holds, so only Stop's flag, woken by notify_all, can return this.
  loop.RunUntil([] { return false; });
  stopper.join();
  EXPECT_TRUE(loop.Stopped());
}

}  // namespace
}  // namespace lockvane::desktop
