/*
 * Exercises the message window: sends from other threads run on the owner and return the handler's
 * result, owner sends run at once, sent messages precede posted ones, waits deliver only sent
 * ones, closing releases senders queued or in the handler, a loop thread serves many senders, and
 * unknown handles fail. Tests avoid races by pumping inside WaitUntil or by counting arrivals
 * through the wake callback before pumping.
 */
#include "platform/window/message_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/wait_until.h"

using namespace lockvane::window;
using namespace std::chrono_literals;

namespace {

constexpr UINT kMsg = WM_USER + 105;

// Counts arrivals so a test can wait until a sender has queued its message
// without racing it.
struct Arrivals {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  void add() {
    std::lock_guard l(m);
    ++count;
    cv.notify_all();
  }
  void waitFor(int n) {
    std::unique_lock l(m);
    // An ASSERT in a void helper returns only from waitFor; the 10 s bound keeps a lost message
    // from hanging the test.
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return count >= n; }));
  }
};

}  // namespace

TEST(MessageWindow, SendFromOtherThreadRunsOnOwnerAndReturnsResult) {
  std::thread::id handledOn;
  HWND w = CreateMessageWindow([&](UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    handledOn = std::this_thread::get_id();
    // The result encodes both parameters: 7 and 0x10042 give 7000 + 65602 = 72602.
    return m == kMsg ? static_cast<LRESULT>(wp * 1000 + lp) : -1;
  });
  auto sender = std::async(std::launch::async, [&] { return SendMessageW(w, kMsg, 7, 0x10042); });
  // The pump runs on the test thread between checks, so the handler runs there and handledOn
  // matches it.
  ASSERT_TRUE(lockvane::testing::WaitUntil([&] { return sender.wait_for(1ms) == std::future_status::ready; },
                                           [&] { PumpMessages(w); }));
  EXPECT_EQ(sender.get(), 7 * 1000 + 0x10042);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  CloseMessageWindow(w);
}

TEST(MessageWindow, SendFromOwnerCallsHandlerDirectly) {
  int calls = 0;
  HWND w = CreateMessageWindow([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
  // No pump runs: a queued send from the owner would never return.
  EXPECT_EQ(SendMessageW(w, kMsg, 0, 0), 1);
  EXPECT_EQ(SendMessageW(w, kMsg, 0, 0), 2);
  CloseMessageWindow(w);
}

TEST(MessageWindow, SentMessagesGoBeforePostedOnes) {
  Arrivals arrivals;
  std::vector<int> order;
  HWND w = CreateMessageWindow(
      [&](UINT, WPARAM wp, LPARAM) -> LRESULT {
        order.push_back(static_cast<int>(wp));
        return 0;
      },
      [&] { arrivals.add(); });
  std::thread poster([&] {
    PostMessageW(w, kMsg, 1, 0);
    PostMessageW(w, kMsg, 2, 0);
  });
  poster.join();
  std::thread sender([&] { SendMessageW(w, kMsg, 3, 0); });
  // Two posts and one send; pumping only after all three arrived makes the order fixed: the send,
  // then the posts in order.
  arrivals.waitFor(3);
  PumpMessages(w);
  sender.join();
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  CloseMessageWindow(w);
}

TEST(MessageWindow, WaitDeliversSentButNotPosted) {
  std::vector<int> seen;
  HWND w = CreateMessageWindow([&](UINT, WPARAM wp, LPARAM) -> LRESULT {
    seen.push_back(static_cast<int>(wp));
    return 0;
  });
  std::atomic<bool> finished{false};
  // A worker that posts, then reports by send, then ends: the owner waiting
  // for it must deliver the report or both wait for ever.
  std::thread worker([&] {
    PostMessageW(w, kMsg, 1, 0);
    SendMessageW(w, kMsg, 2, 0);
    finished = true;
  });
  EXPECT_EQ(WaitDeliveringSent(w, [&] { return finished.load(); }, 10000), WAIT_OBJECT_0);
  worker.join();
  // Only the sent 2 has been delivered; the posted 1 waits for PumpMessages.
  EXPECT_EQ(seen, std::vector<int>{2});
  PumpMessages(w);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
  // With ready never true, the wait ends after its 20 ms with WAIT_TIMEOUT.
  EXPECT_EQ(WaitDeliveringSent(w, [] { return false; }, 20), WAIT_TIMEOUT);
  CloseMessageWindow(w);
}

TEST(MessageWindow, CloseReleasesWaitingSendersWithZero) {
  Arrivals arrivals;
  HWND w = CreateMessageWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 5; },
                               [&] { arrivals.add(); });
  std::vector<std::future<LRESULT>> senders;
  for (int i = 0; i < 4; ++i) {
    senders.push_back(std::async(std::launch::async, [&] { return SendMessageW(w, kMsg, 0, 0); }));
  }
  // All four are queued before the close and nothing pumps, so each gets 0 rather than the
  // handler's 5.
  arrivals.waitFor(4);
  std::thread closer([&] { CloseMessageWindow(w); });
  closer.join();
  for (auto& s : senders) EXPECT_EQ(s.get(), 0);
  // After close the handle is unknown, so every call fails the same way.
  EXPECT_EQ(SendMessageW(w, kMsg, 0, 0), 0);
  EXPECT_EQ(PostMessageW(w, kMsg, 0, 0), FALSE);
  EXPECT_EQ(IsMessageWindow(w), FALSE);
  EXPECT_EQ(PumpMessages(w), FALSE);
}

TEST(MessageWindow, CloseDuringHandlerReleasesItsSender) {
  std::promise<void> inHandler;
  std::promise<void> mayReturn;
  auto mayReturnFuture = mayReturn.get_future();
  HWND w = CreateMessageWindow([&](UINT, WPARAM, LPARAM) -> LRESULT {
    // Signals that the owner is inside the handler, so the close happens mid-handler.
    inHandler.set_value();
    mayReturnFuture.wait_for(lockvane::testing::kConditionDeadline);
    return 9;
  });
  auto sender = std::async(std::launch::async, [&] { return SendMessageW(w, kMsg, 0, 0); });
  std::thread closer([&] {
    inHandler.get_future().wait_for(lockvane::testing::kConditionDeadline);
    CloseMessageWindow(w);
  });
  // The owner is inside the handler while the window closes.
  std::thread releaser([&] {
    // The handler may return only after its sender was released with 0; without close releasing
    // in-handler items, the handler would block until the deadline.
    EXPECT_EQ(sender.get(), 0);
    mayReturn.set_value();
  });
  // Pumping drives the delivery; the wait ends once the closer removed the window.
  EXPECT_TRUE(lockvane::testing::WaitUntil([&] { return !IsMessageWindow(w); }, [&] { PumpMessages(w); }));
  closer.join();
  releaser.join();
}

TEST(MessageWindow, LoopThreadServesManySenders) {
  std::atomic<long> total{0};
  HWND w = nullptr;
  std::promise<HWND> created;
  std::thread loop([&] {
    HWND own = CreateMessageWindow([&](UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == kMsg) total += static_cast<long>(wp);
      // The sender on thread t, pass i, expects t + i back.
      return static_cast<LRESULT>(wp) + lp;
    });
    created.set_value(own);
    RunMessageLoop(own);
  });
  w = created.get_future().get();
  std::vector<std::thread> senders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (SendMessageW(w, kMsg, static_cast<WPARAM>(t), i) != t + i) ++wrong;
        // Posts pile up between sends, so sent messages must be served while posted ones wait;
        // whatever is still posted at close is dropped.
        PostMessageW(w, kMsg + 1, 0, 0);
      }
    });
  }
  for (auto& s : senders) s.join();
  CloseMessageWindow(w);
  loop.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each of the 8 threads sends 200 times with wParam t: 200 * 28 = 5600.
  EXPECT_EQ(total.load(), 200L * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7));
}

TEST(MessageWindow, UnknownHandleFailsQuietly) {
  // An id never handed out by CreateMessageWindow in this test.
  HWND bogus = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xdead0000));
  EXPECT_EQ(SendMessageW(bogus, kMsg, 0, 0), 0);
  EXPECT_EQ(PostMessageW(bogus, kMsg, 0, 0), FALSE);
  EXPECT_EQ(SendMessageW(nullptr, kMsg, 0, 0), 0);
}
