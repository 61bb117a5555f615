#include "platform/mfc/dialog_session.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {
namespace {

// Sessions that are open or waiting to open, for EndAll.
std::mutex g_liveLock;
std::vector<std::weak_ptr<ModalSession>> g_live;

void addLive(const std::shared_ptr<ModalSession>& session) {
  std::lock_guard<std::mutex> guard(g_liveLock);
  g_live.push_back(session);
}

void removeLive(const ModalSession* session) {
  std::lock_guard<std::mutex> guard(g_liveLock);
  std::erase_if(g_live, [&](const std::weak_ptr<ModalSession>& w) {
    auto s = w.lock();
    return !s || s.get() == session;
  });
}

// How often a waiting thread looks whether the loop has stopped under it.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

}  // namespace

std::shared_ptr<ModalSession> ModalSession::Make(UiLoop& loop) {
  return std::shared_ptr<ModalSession>(new ModalSession(loop));
}

int ModalSession::Run(Hooks hooks) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != State::Idle) return kFailed;  // one run per session
    if (m_endRequested) {
      m_state = State::Closed;
      return m_result;
    }
    m_hooks = std::move(hooks);
    m_state = State::Opening;
    m_asker = std::this_thread::get_id();
  }
  addLive(shared_from_this());
  if (m_loop.IsUiThread()) {
    openOnUiThread();
    m_loop.RunUntil([this] { return Ended(); });
    if (!Ended()) finish(kFailed, true);  // the loop stopped under the session
  } else {
    auto self = shared_from_this();
    if (!m_loop.Post([self] { self->openOnUiThread(); })) finish(kFailed, false);
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_state != State::Closed) {
      m_closed.wait_for(lock, kStopCheck);
      if (m_state != State::Closed && m_loop.Stopped()) {
        // Nobody is left to close the window: give up on it.
        m_state = State::Closed;
        if (!m_endRequested) m_result = kFailed;
        m_endRequested = true;
        m_hooks = {};
      }
    }
  }
  removeLive(this);
  std::lock_guard<std::mutex> guard(m_lock);
  return m_result;
}

void ModalSession::openOnUiThread() {
  std::function<bool()> open;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != State::Opening) return;
    if (m_endRequested) {
      m_state = State::Closed;
      m_hooks = {};
      m_closed.notify_all();
      return;
    }
    open = m_hooks.open;
  }
  bool opened = open && open();
  bool endedMeanwhile;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!opened) {
      if (!m_endRequested) m_result = kFailed;
      m_endRequested = true;
      m_state = State::Closed;
      m_hooks = {};
      m_closed.notify_all();
      return;
    }
    m_state = State::Open;
    endedMeanwhile = m_endRequested;
  }
  // The window may have ended itself while it opened.
  if (endedMeanwhile) finish(0, true);
}

void ModalSession::finish(int result, bool runClose) {
  // The asking thread may let go of the session as soon as it sees Closed,
  // before the notify below.
  const auto keepAlive = shared_from_this();
  std::function<void()> close;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state == State::Closed || m_closing) return;
    if (!m_endRequested) m_result = result;
    m_endRequested = true;
    if (runClose && m_state == State::Open) close = std::move(m_hooks.close);
    m_closing = true;
  }
  // The asking thread returns once the state is Closed, and the hooks may
  // refer to its stack: close the window first.
  if (close) close();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = State::Closed;
    m_hooks = {};
  }
  m_closed.notify_all();
}

void ModalSession::End(int result) {
  State state;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_endRequested || m_state == State::Closed) return;
    m_endRequested = true;
    m_result = result;
    state = m_state;
  }
  if (state == State::Idle) return;  // Run sees the request and does not open
  if (m_loop.IsUiThread()) {
    if (state == State::Open) finish(result, true);
    // Opening on the UI thread: openOnUiThread closes once the open hook returns.
    return;
  }
  auto self = shared_from_this();
  m_loop.Post([self] {
    bool open;
    {
      std::lock_guard<std::mutex> guard(self->m_lock);
      open = self->m_state == State::Open;
    }
    if (open) self->finish(0, true);
  });
}

bool ModalSession::Ended() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state == State::Closed;
}

void ModalSession::EndAll(int result) {
  std::vector<std::shared_ptr<ModalSession>> sessions;
  {
    std::lock_guard<std::mutex> guard(g_liveLock);
    for (auto& w : g_live) {
      if (auto s = w.lock()) sessions.push_back(std::move(s));
    }
  }
  for (auto& s : sessions) s->End(result);
}

void ModalSession::EndAllAskedBy(const std::vector<std::thread::id>& askers, int result) {
  std::vector<std::shared_ptr<ModalSession>> sessions;
  {
    std::lock_guard<std::mutex> guard(g_liveLock);
    for (auto& w : g_live) {
      auto s = w.lock();
      if (!s) continue;
      std::lock_guard<std::mutex> state(s->m_lock);
      if (std::find(askers.begin(), askers.end(), s->m_asker) != askers.end()) sessions.push_back(std::move(s));
    }
  }
  for (auto& s : sessions) s->End(result);
}

}  // namespace lockvane::mfc
