// The session machinery without a display: a queue loop stands in for the
// toolkit's loop. Built and run under ThreadSanitizer too.
#include "platform/mfc/dialog_session.h"
#include "platform/mfc/ui_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace lockvane::mfc {
namespace {

// A pretend window: records on which thread it opened and closed.
struct FakeWindow {
  explicit FakeWindow(UiLoop& l) : loop(l) {}

  UiLoop& loop;
  std::atomic<bool> open{false};
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<bool> openedOnUi{false};
  std::atomic<bool> closedOnUi{false};
  bool canOpen = true;

  ModalSession::Hooks hooks() {
    return {[this] {
              openedOnUi = loop.IsUiThread();
              ++opens;
              open = canOpen;
              return canOpen;
            },
            [this] {
              closedOnUi = loop.IsUiThread();
              ++closes;
              open = false;
            }};
  }
};

// A queue loop that tells when work was first posted to it.
class WatchedLoop final : public UiLoop {
 public:
  bool IsUiThread() const override { return m_loop.IsUiThread(); }
  bool Post(std::function<void()> work) override {
    posted = true;
    return m_loop.Post(std::move(work));
  }
  void RunUntil(const std::function<bool()>& done) override { m_loop.RunUntil(done); }
  bool Stopped() const override { return m_loop.Stopped(); }
  std::atomic<bool> posted{false};

 private:
  QueueUiLoop m_loop;
};

TEST(ModalSession, WorkerWaitsWhileTheWindowLivesOnTheUiThread) {
  QueueUiLoop loop;
  FakeWindow window{loop};
  auto session = ModalSession::Make(loop);
  auto result = std::async(std::launch::async, [&] { return session->Run(window.hooks()); });
  loop.RunUntil([&] { return window.open.load(); });
  EXPECT_TRUE(window.openedOnUi);
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  session->End(7);
  EXPECT_FALSE(window.open);
  EXPECT_TRUE(window.closedOnUi);
  EXPECT_EQ(result.get(), 7);
  EXPECT_EQ(window.closes, 1);
}

// Ending the sessions of some threads leaves the others' up (a desktop that
// closes its boxes in a process shared with another side's prompts).
TEST(ModalSession, EndAllAskedByEndsOnlyThoseThreadsSessions) {
  QueueUiLoop loop;
  FakeWindow mine{loop};
  FakeWindow other{loop};
  auto first = ModalSession::Make(loop);
  auto second = ModalSession::Make(loop);
  std::promise<std::thread::id> asker;
  auto mineResult = std::async(std::launch::async, [&] {
    asker.set_value(std::this_thread::get_id());
    return first->Run(mine.hooks());
  });
  auto otherResult = std::async(std::launch::async, [&] { return second->Run(other.hooks()); });
  const std::thread::id mineThread = asker.get_future().get();
  loop.RunUntil([&] { return mine.open.load() && other.open.load(); });
  ModalSession::EndAllAskedBy({mineThread}, 3);
  loop.RunUntil([&] { return first->Ended(); });
  EXPECT_EQ(mineResult.get(), 3);
  EXPECT_TRUE(other.open);
  second->End(4);
  EXPECT_EQ(otherResult.get(), 4);
}

TEST(ModalSession, EndedBeforeItOpensNeverShows) {
  QueueUiLoop loop;
  FakeWindow window{loop};
  auto session = ModalSession::Make(loop);
  session->End(2);
  EXPECT_EQ(std::async(std::launch::async, [&] { return session->Run(window.hooks()); }).get(), 2);
  EXPECT_EQ(window.opens, 0);

  // Ended after the worker asked but before the UI thread opened it (the
  // worker's ask is awaited: ended before it, nothing would be posted).
  WatchedLoop watched;
  FakeWindow late{watched};
  auto second = ModalSession::Make(watched);
  auto result = std::async(std::launch::async, [&] { return second->Run(late.hooks()); });
  while (!watched.posted) std::this_thread::yield();
  second->End(2);
  watched.RunUntil([&] { return second->Ended(); });
  EXPECT_EQ(result.get(), 2);
  EXPECT_FALSE(late.open);
  EXPECT_EQ(late.opens, late.closes);
}

TEST(ModalSession, EndFromAnotherThreadClosesOnTheUiThread) {
  QueueUiLoop loop;
  FakeWindow window{loop};
  auto session = ModalSession::Make(loop);
  auto result = std::async(std::launch::async, [&] { return session->Run(window.hooks()); });
  loop.RunUntil([&] { return window.open.load(); });
  std::thread ender([&] { session->End(4); });
  loop.RunUntil([&] { return session->Ended(); });
  ender.join();
  EXPECT_EQ(result.get(), 4);
  EXPECT_TRUE(window.closedOnUi);
  session->End(9);  // a later end changes nothing
  EXPECT_EQ(window.closes, 1);
}

TEST(ModalSession, NestedSessionsOnTheUiThreadEndInAnyOrder) {
  QueueUiLoop loop;
  FakeWindow outerWindow{loop}, innerWindow{loop};
  auto outer = ModalSession::Make(loop);
  auto inner = ModalSession::Make(loop);
  std::vector<std::string> log;
  loop.Post([&] {
    // Inside the outer loop: open a second modal window, and end the outer
    // one first while the inner one still runs.
    loop.Post([&] {
      outer->End(1);
      log.push_back(outerWindow.open ? "outer still open" : "outer closed");
      loop.Post([&] { inner->End(2); });
    });
    log.push_back("inner " + std::to_string(inner->Run(innerWindow.hooks())));
  });
  log.push_back("outer " + std::to_string(outer->Run(outerWindow.hooks())));
  EXPECT_EQ(log, (std::vector<std::string>{"outer closed", "inner 2", "outer 1"}));
}

TEST(ModalSession, WindowThatCannotOpenOrAStoppedLoopFails) {
  QueueUiLoop loop;
  FakeWindow broken{loop};
  broken.canOpen = false;
  auto session = ModalSession::Make(loop);
  auto result = std::async(std::launch::async, [&] { return session->Run(broken.hooks()); });
  loop.RunUntil([&] { return session->Ended(); });
  EXPECT_EQ(result.get(), ModalSession::kFailed);
  EXPECT_EQ(broken.closes, 0);

  FakeWindow window{loop};
  auto orphan = ModalSession::Make(loop);
  auto waiting = std::async(std::launch::async, [&] { return orphan->Run(window.hooks()); });
  loop.RunUntil([&] { return window.open.load(); });
  loop.Stop();
  EXPECT_EQ(waiting.get(), ModalSession::kFailed);
}

TEST(ModalSession, EndAllClosesEveryWaitingSession) {
  QueueUiLoop loop;
  constexpr int kWorkers = 4;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  std::vector<std::future<int>> results;
  for (int i = 0; i < kWorkers; ++i) {
    windows.push_back(std::make_unique<FakeWindow>(loop));
    FakeWindow* w = windows.back().get();
    results.push_back(std::async(std::launch::async, [&loop, w] {
      return ModalSession::Make(loop)->Run(w->hooks());
    }));
  }
  loop.RunUntil([&] {
    for (auto& w : windows) {
      if (!w->open) return false;
    }
    return true;
  });
  ModalSession::EndAll(2);
  for (auto& r : results) EXPECT_EQ(r.get(), 2);
  for (auto& w : windows) EXPECT_EQ(w->closes, 1);
}

TEST(UiMessageWindow, WorkersReachTheUiThroughTheLoopSentBeforePosted) {
  QueueUiLoop loop;
  std::vector<UINT> order;
  std::atomic<bool> quit{false};
  HWND window = CreateUiMessageWindow(loop, [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    order.push_back(message);
    if (message == WM_USER + 9) quit = true;
    return static_cast<LRESULT>(wParam * 2);
  });
  std::promise<void> posted;
  std::thread poster([&] {
    PostMessageW(window, WM_USER + 1, 0, 0);
    posted.set_value();
  });
  posted.get_future().wait();
  poster.join();
  auto sent = std::async(std::launch::async, [&] { return SendMessageW(window, WM_USER + 2, 21, 0); });
  // The UI thread waits delivering sent messages only: the posted one waits.
  std::atomic<bool> gotSent{false};
  window::WaitDeliveringSent(window, [&] { return !order.empty(); }, INFINITE);
  gotSent = true;
  EXPECT_EQ(sent.get(), 42);
  EXPECT_EQ(order, std::vector<UINT>{WM_USER + 2});
  PostMessageW(window, WM_USER + 9, 0, 0);
  loop.RunUntil([&] { return quit.load(); });
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_USER + 9}));
  window::CloseMessageWindow(window);
}

// Work run beside the loop leaves the UI thread answering: what is posted
// meanwhile is handled before the work ends (the work waits for it), and the
// call returns only once the work is done. Elsewhere it runs in place.
TEST(RunBesideLoop, TheUiThreadAnswersWhileTheWorkWaits) {
  QueueUiLoop loop;
  std::promise<void> answered;
  std::future<void> seen = answered.get_future();
  std::thread::id worker;
  bool done = false;
  RunBesideLoop(loop, [&] {
    worker = std::this_thread::get_id();
    loop.Post([&] { answered.set_value(); });
    // A wait the UI thread would never end if it waited for the work.
    seen.wait();
    done = true;
  });
  EXPECT_TRUE(done);
  EXPECT_NE(worker, std::this_thread::get_id());

  std::thread([&] {
    std::thread::id ran;
    RunBesideLoop(loop, [&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::this_thread::get_id());
  }).join();
}

}  // namespace
}  // namespace lockvane::mfc
