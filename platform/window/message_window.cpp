/*
 * Keeps a global table from integer ids, cast to HWND, to shared Window records, each holding a
 * handler, the owner thread and queues of sent and posted messages under its own mutex. A sender
 * on another thread queues a shared SentMessage, signals arrived and the wake callback, and blocks
 * on handled until done; the owner's pump, loop or wait pops sent messages before posted ones and
 * runs the handler outside the lock. Closing removes the id, marks queued and in-handler items
 * done and wakes both condition variables.
 */
#include "platform/window/message_window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lockvane::window {
namespace {

// A sent message stays shared between sender and owner: closing the window
// may release the sender while the owner is still inside the handler.
struct SentMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  // Set either by the owner after the handler or by close; whichever comes first wins, so a sender
  // released by close keeps result 0.
  bool done = false;
};

struct PostedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// How often a wait looks at its condition when no message wakes it.
constexpr auto kWaitSlice = std::chrono::milliseconds(5);

struct Window {
  Handler handler;
  std::function<void()> wake;
  std::thread::id owner;

  std::mutex mutex;
  std::condition_variable arrived;   // the owner waits for messages here
  std::condition_variable handled;   // senders wait for their answer here
  bool closed = false;
  std::deque<std::shared_ptr<SentMessage>> sent;
  // Items whose handler is running, kept so close can release their senders too.
  std::vector<std::shared_ptr<SentMessage>> inHandler;
  std::deque<PostedMessage> posted;
};

// Guards only the table and the id counter; each window's mutex guards its queues.
std::mutex g_tableMutex;
std::map<std::uintptr_t, std::shared_ptr<Window>> g_windows;
// Ids start at 1 and only grow, so no handle is null and none is reused.
std::uintptr_t g_nextId = 1;

std::shared_ptr<Window> find(HWND handle) {
  std::lock_guard lock(g_tableMutex);
  // The shared_ptr is returned by value, so the Window stays alive for the caller even if a close
  // erases it from the table meanwhile.
  auto it = g_windows.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == g_windows.end() ? nullptr : it->second;
}

// Owner thread: handles one waiting sent message; false when none waited.
bool deliverOneSent(Window& w) {
  std::shared_ptr<SentMessage> item;
  {
    std::lock_guard lock(w.mutex);
    if (w.closed || w.sent.empty()) return false;
    item = w.sent.front();
    w.sent.pop_front();
    w.inHandler.push_back(item);
  }
  // The handler runs without the window mutex, so it may post or send to the same window.
  LRESULT result = w.handler(item->message, item->wParam, item->lParam);
  {
    std::lock_guard lock(w.mutex);
    w.inHandler.erase(std::find(w.inHandler.begin(), w.inHandler.end(), item));
    // If close already set done, this result is dropped and the sender keeps 0.
    if (!item->done) {
      item->result = result;
      item->done = true;
    }
  }
  // Every waiting sender shares one condition variable and checks its own item's done.
  w.handled.notify_all();
  return true;
}

void deliverAllSent(Window& w) {
  while (deliverOneSent(w)) {
  }
}

bool deliverOnePosted(Window& w) {
  PostedMessage item;
  {
    std::lock_guard lock(w.mutex);
    if (w.closed || w.posted.empty()) return false;
    item = w.posted.front();
    w.posted.pop_front();
  }
  w.handler(item.message, item.wParam, item.lParam);
  return true;
}

}  // namespace

HWND CreateMessageWindow(Handler handler, std::function<void()> wake) {
  auto w = std::make_shared<Window>();
  w->handler = std::move(handler);
  w->wake = std::move(wake);
  w->owner = std::this_thread::get_id();
  std::lock_guard lock(g_tableMutex);
  std::uintptr_t id = g_nextId++;
  g_windows.emplace(id, std::move(w));
  return reinterpret_cast<HWND>(id);
}

BOOL PumpMessages(HWND handle) {
  auto w = find(handle);
  if (!w) return FALSE;
  std::size_t waiting;
  {
    std::lock_guard lock(w->mutex);
    // Counted before delivering, so messages posted by handlers during this pump wait for the next
    // one.
    waiting = w->posted.size();
  }
  deliverAllSent(*w);
  // Only what was posted before this pump: a handler that posts again must
  // not keep the pump from returning.
  for (std::size_t i = 0; i < waiting; ++i) {
    if (!deliverOnePosted(*w)) break;
    deliverAllSent(*w);
  }
  std::lock_guard lock(w->mutex);
  return w->closed ? FALSE : TRUE;
}

void RunMessageLoop(HWND handle) {
  auto w = find(handle);
  if (!w) return;
  for (;;) {
    {
      std::unique_lock lock(w->mutex);
      // The predicate covers spurious wake-ups; the loop ends only when the window closes.
      w->arrived.wait(lock, [&] { return w->closed || !w->sent.empty() || !w->posted.empty(); });
      if (w->closed) return;
    }
    deliverAllSent(*w);
    // One posted message per round, so any send queued meanwhile is delivered first.
    deliverOnePosted(*w);
  }
}

DWORD WaitDeliveringSent(HWND handle, const std::function<bool()>& ready, DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == INFINITE;
  // When waiting forever the deadline is never consulted.
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  auto w = find(handle);
  for (;;) {
    if (ready()) return WAIT_OBJECT_0;
    if (w) {
      deliverAllSent(*w);
      if (ready()) return WAIT_OBJECT_0;
    }
    auto now = Clock::now();
    if (!forever && now >= deadline) return WAIT_TIMEOUT;
    auto slice = kWaitSlice;
    if (!forever) {
      // The slice is cut to the time left, rounded up: 3.2 ms left gives a 4 ms wait.
      slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    if (!w) {
      std::this_thread::sleep_for(slice);
      continue;
    }
    std::unique_lock lock(w->mutex);
    if (w->closed) {
      lock.unlock();
      return ready() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // Wakes early only for a sent message or a close; a posted message waits out the slice.
    w->arrived.wait_for(lock, slice, [&] { return w->closed || !w->sent.empty(); });
  }
}

void CloseMessageWindow(HWND handle) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard lock(g_tableMutex);
    auto it = g_windows.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_windows.end()) return;
    w = it->second;
    // Erased before closed is set, so new lookups fail from here on.
    g_windows.erase(it);
  }
  {
    std::lock_guard lock(w->mutex);
    w->closed = true;
    for (auto& item : w->sent) item->done = true;
    for (auto& item : w->inHandler) item->done = true;
    w->sent.clear();
    w->posted.clear();
  }
  w->handled.notify_all();
  w->arrived.notify_all();
}

BOOL IsMessageWindow(HWND handle) { return find(handle) ? TRUE : FALSE; }

}  // namespace lockvane::window

using namespace lockvane::window;

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = find(handle);
  if (!w) return 0;
  // The owner calls the handler directly: queuing would leave it waiting on itself.
  if (std::this_thread::get_id() == w->owner) {
    return w->handler(message, wParam, lParam);
  }
  auto item = std::make_shared<SentMessage>(SentMessage{message, wParam, lParam});
  {
    std::lock_guard lock(w->mutex);
    // Checked under the lock: a close between find and here returns 0.
    if (w->closed) return 0;
    w->sent.push_back(item);
  }
  w->arrived.notify_all();
  if (w->wake) w->wake();
  std::unique_lock lock(w->mutex);
  // Close sets done with result left at 0, which releases this wait.
  w->handled.wait(lock, [&] { return item->done; });
  return item->result;
}

BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = find(handle);
  if (!w) return FALSE;
  {
    std::lock_guard lock(w->mutex);
    if (w->closed) return FALSE;
    w->posted.push_back(PostedMessage{message, wParam, lParam});
  }
  w->arrived.notify_all();
  if (w->wake) w->wake();
  return TRUE;
}
