#include "mainapp/desktop/remote_desktop.h"

#include <chrono>
#include <condition_variable>
#include <set>

#include "platform/mfc/dialog_session.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

// Timers of the dialogs among the loop's keys: the session above, the id below.
std::uint64_t dialogTimer(unsigned session, int id) {
  return std::uint64_t{session} << 32 | static_cast<std::uint32_t>(id);
}
constexpr std::uint64_t kRestartTimer = (std::uint64_t{1} << 62) | 1;

// A window or box that a dialog's handler opens on the UI thread runs a
// nested loop inside that handler. Until it ends, the dialog takes no clicks
// or keys, as a modal window's owner does: nothing the handler still holds
// changes under it.
class CoverAskers {
 public:
  CoverAskers(DesktopProxy& proxy, bool uiThread) : m_proxy(proxy) {
    if (uiThread) m_covered = proxy.Handling();
    for (unsigned session : m_covered) m_proxy.Cover(session);
  }
  ~CoverAskers() {
    for (unsigned session : m_covered) m_proxy.Uncover(session);
  }
  CoverAskers(const CoverAskers&) = delete;
  CoverAskers& operator=(const CoverAskers&) = delete;

 private:
  DesktopProxy& m_proxy;
  std::vector<unsigned> m_covered;
};

}  // namespace

RemoteDesktop::RemoteDesktop(desktop::RootUiLoop& loop, Settings settings)
    : m_loop(loop),
      m_settings(std::move(settings)),
      m_link(m_settings.socketPath, m_settings.desktopUid,
             {[this] { ++m_connection; },
              [this](std::vector<std::uint8_t>& message) {
                // A desktop that sends faster than root handles is let go
                // (it is started again and everything drawn again) before
                // its messages take more than their share of root's memory.
                const std::size_t cost = message.capacity() + desktop::kHeldMessageOverhead;
                if (!m_link.Hold(cost, kMaxQueuedBytes)) {
                  m_link.Drop();
                  return;
                }
                std::weak_ptr<bool> alive = m_alive;
                const unsigned connection = m_connection.load();
                const bool posted =
                    m_loop.Post([this, alive, cost, connection, message = std::move(message)]() mutable {
                      if (!alive.lock()) return;
                      m_link.Release(cost);
                      // What a desktop that has gone since said is not heard.
                      if (connection == m_connection.load()) received(std::move(message));
                      OPENSSL_cleanse(message.data(), message.size());
                    });
                if (!posted) m_link.Release(cost);
              },
              [this] {
                std::weak_ptr<bool> alive = m_alive;
                m_loop.Post([this, alive] {
                  if (alive.lock()) lost();
                });
              }}),
      m_proxy([this](const std::vector<std::uint8_t>& message) { return m_link.Send(message); }),
      m_view([this](const std::vector<std::uint8_t>& m) { return m_proxy.HaveDesktop() && m_link.Send(m); }, loop),
      m_tray([this](const std::vector<std::uint8_t>& m) { return m_proxy.HaveDesktop() && m_link.Send(m); },
             [this] { return !m_proxy.HaveDesktop() || m_proxy.TrayAvailable(); },
             [this] { return m_proxy.HaveDesktop() && m_proxy.NotificationsShown(); }) {
  m_proxy.SetMainEvents(this);
  if (!m_settings.consoleWindow) return;
  m_proxy.SetRedrawMain([this] {
    m_view.Redraw();
    m_tray.Redraw();
    // A desktop after the first: its notification area is new to the shell.
    if (++m_hellos > 1 && m_proxy.TrayAvailable()) NotificationAreaCreated();
  });
}

RemoteDesktop::~RemoteDesktop() { Stop(); }

bool RemoteDesktop::Start() {
  if (m_started) return true;
  if (!m_link.Start()) return false;
  m_started = true;
  // Until a desktop is there, it is started now and then.
  if (m_settings.startDesktop) {
    m_settings.startDesktop();
    m_loop.SetTimer(kRestartTimer, m_settings.restartMs, [this] {
      if (!Connected() && m_settings.startDesktop) m_settings.startDesktop();
    });
  }
  return true;
}

void RemoteDesktop::Stop() {
  if (!m_started) return;
  m_started = false;
  m_loop.KillTimer(kRestartTimer);
  // The modeless windows stay root's until their owner closes them, but
  // their timers go with this object.
  for (const auto& [session, timers] : m_windowTimers)
    for (int id : timers) m_loop.KillTimer(dialogTimer(session, id));
  EndAll();
  m_link.Stop();
  m_proxy.Disconnected();
  *m_alive = false;
  m_alive = std::make_shared<bool>(true);
}

void RemoteDesktop::received(std::vector<std::uint8_t> message) {
  // A desktop that says what it cannot is not listened to any more.
  if (!m_proxy.ReadMessage(message)) m_link.Drop();
  OPENSSL_cleanse(message.data(), message.size());
}

void RemoteDesktop::lost() { m_proxy.Disconnected(); }

void RemoteDesktop::MainClosed() { m_view.Command(shell::IDC_HIDE); }

void RemoteDesktop::NotificationAreaCreated() {
  // Not from inside the message: re-adding the icon may ask for a password.
  std::weak_ptr<bool> alive = m_alive;
  m_loop.Post([this, alive] {
    if (alive.lock() && m_notificationArea) m_notificationArea();
  });
}

int RemoteDesktop::RunModal(DialogLogic& logic, const std::function<bool()>& abandoned) {
  auto session = mfc::ModalSession::Make(m_loop);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_runs, [](const auto& w) { return w.expired(); });
    m_runs.push_back(session);
  }
  // The logic belongs to the caller: it returns only once root is done
  // with it, even when the window's end waited for a handler.
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool gone = false;
  };
  auto done = std::make_shared<Done>();
  std::weak_ptr<mfc::ModalSession> weak = session;
  unsigned open = 0;
  std::set<int> timers;
  mfc::ModalSession::Hooks hooks;
  hooks.open = [&, weak, done] {
    RemoteDialogControls::Hooks controls;
    controls.end = [weak](int result) {
      if (auto s = weak.lock()) s->End(result);
    };
    controls.setTimer = [&](int id, unsigned ms) {
      timers.insert(id);
      const unsigned at = open;
      m_loop.SetTimer(dialogTimer(at, id), ms, [this, at, id] { m_proxy.TimerFired(at, id); });
    };
    controls.killTimer = [&](int id) {
      timers.erase(id);
      m_loop.KillTimer(dialogTimer(open, id));
    };
    controls.messageBox = [&](std::u16string_view text, std::u16string_view caption, unsigned type, bool owned) {
      return MessageBox(owned ? open : 0, false, text, caption, type);
    };
    controls.runBeside = [this](const std::function<void()>& work) { mfc::RunBesideLoop(m_loop, work); };
    controls.gone = [done, this, &timers, &open] {
      m_loop.KillTimer(dialogTimer(open, -1));
      for (int id : timers) m_loop.KillTimer(dialogTimer(open, id));
      std::lock_guard<std::mutex> guard(done->lock);
      done->gone = true;
      done->changed.notify_all();
    };
    // The logic sets its timers while it is set up: its number is known first.
    open = m_proxy.NextSession();
    const unsigned made = m_proxy.BeginDialog(logic, m_proxy.ActiveDialog(), std::move(controls));
    if (made == 0) {
      open = 0;
      return false;
    }
    if (abandoned && m_proxy.Logic(open) != nullptr) {
      m_loop.SetTimer(dialogTimer(open, -1), 100, [abandoned, weak] {
        if (abandoned()) {
          if (auto s = weak.lock()) s->End(IDCANCEL);
        }
      });
    }
    return true;
  };
  hooks.close = [&] {
    if (open != 0) m_proxy.EndDialog(open);
  };
  int result;
  {
    CoverAskers covered(m_proxy, m_loop.IsUiThread());
    result = session->Run(std::move(hooks));
  }
  if (open != 0 && !m_loop.IsUiThread()) {
    std::unique_lock<std::mutex> lock(done->lock);
    while (!done->gone && !m_loop.Stopped()) done->changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
}

int RemoteDesktop::MessageBox(unsigned ownerSession, bool ownedByMain, std::u16string_view text,
                              std::u16string_view caption, unsigned type) {
  auto session = mfc::ModalSession::Make(m_loop);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_runs, [](const auto& w) { return w.expired(); });
    m_runs.push_back(session);
  }
  std::weak_ptr<mfc::ModalSession> weak = session;
  unsigned box = 0;
  mfc::ModalSession::Hooks hooks;
  hooks.open = [&, weak] {
    box = m_proxy.BeginBox(ownerSession, ownedByMain, text, caption, type, [weak](int result) {
      if (auto s = weak.lock()) s->End(result);
    });
    return true;
  };
  hooks.close = [&] { m_proxy.EndBox(box); };
  CoverAskers covered(m_proxy, m_loop.IsUiThread());
  const int result = session->Run(std::move(hooks));
  return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
}

unsigned RemoteDesktop::OpenWindow(DialogLogic& logic) {
  const unsigned session = m_proxy.NextSession();
  RemoteDialogControls::Hooks hooks;
  // A modeless window only hides when its logic ends it.
  hooks.end = [this, session](int) {
    if (RemoteDialogControls* controls = m_proxy.Dialog(session)) controls->ShowDialogWindow(false);
  };
  hooks.setTimer = [this, session](int id, unsigned ms) {
    m_windowTimers[session].insert(id);
    m_loop.SetTimer(dialogTimer(session, id), ms, [this, session, id] { m_proxy.TimerFired(session, id); });
  };
  hooks.killTimer = [this, session](int id) {
    auto it = m_windowTimers.find(session);
    if (it != m_windowTimers.end()) it->second.erase(id);
    m_loop.KillTimer(dialogTimer(session, id));
  };
  hooks.messageBox = [this, session](std::u16string_view text, std::u16string_view caption, unsigned type,
                                     bool owned) { return MessageBox(owned ? session : 0, false, text, caption, type); };
  hooks.runBeside = [this](const std::function<void()>& work) { mfc::RunBesideLoop(m_loop, work); };
  hooks.gone = [this, session] {
    auto it = m_windowTimers.find(session);
    if (it == m_windowTimers.end()) return;
    for (int id : it->second) m_loop.KillTimer(dialogTimer(session, id));
    m_windowTimers.erase(it);
  };
  const unsigned made = m_proxy.BeginDialog(logic, 0, std::move(hooks), false);
  if (made == 0) m_windowTimers.erase(session);
  return made;
}

void RemoteDesktop::CloseWindow(unsigned session) {
  if (session != 0) m_proxy.EndDialog(session);
}

void RemoteDesktop::EndAll() {
  std::vector<std::shared_ptr<mfc::ModalSession>> runs;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& w : m_runs)
      if (auto s = w.lock()) runs.push_back(std::move(s));
    m_runs.clear();
  }
  for (const auto& s : runs) s->End(IDCANCEL);
}

}  // namespace lockvane::mainapp
