/*
 * Reports removed drive letters from a thread of its own. Start creates a drive watcher, whose
 * callback sets one bit per removed letter in m_gone. It also creates a folder watcher on the
 * change file's folder, whose callback sets m_changed and wakes run(). run() waits on m_wake for a
 * notice, a stop or the period, then polls the drives and passes any gathered mask to m_removed.
 * Stop sets m_stop under m_lock, joins the thread, and only then destroys both watchers.
 */
#include "mainapp/shell/key_pull_watch.h"

#include <chrono>
#include <filesystem>

#include "platform/drives/drive_table.h"
#include "platform/drives/drive_watcher.h"
#include "platform/watch/folder_watcher.h"

namespace lockvane::shell {

KeyPullWatch::KeyPullWatch(Removed removed, unsigned periodMs, unsigned watchedPeriodMs)
    : m_removed(std::move(removed)), m_periodMs(periodMs), m_watchedPeriodMs(watchedPeriodMs) {}

KeyPullWatch::~KeyPullWatch() { Stop(); }

void KeyPullWatch::Start() {
  if (m_thread.joinable()) return;
  m_drives = std::make_unique<drives::DriveWatcher>([this](char letter, drives::DriveEvent event) {
    // Subtracting 32 upper-cases an ASCII letter, so 'e' and 'E' both map to bit 4 below.
    const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
    // Removing E: sets 1u << 4, that is 0x10; letters outside A to Z are dropped.
    if (event == drives::DriveEvent::kRemoved && upper >= 'A' && upper <= 'Z') m_gone |= 1u << (upper - 'A');
  });
  // Without the kernel's notices the period alone finds the pull.
  m_notices = std::make_unique<watch::FolderWatcher>([this] {
    std::lock_guard<std::mutex> guard(m_lock);
    m_changed = true;
    m_wake.notify_all();
  });
  // If the folder cannot be watched, the watcher is dropped, so run() falls back to the shorter
  // m_periodMs.
  if (!m_notices->Start({std::filesystem::path(drives::ChangeFilePath()).parent_path().string()})) m_notices.reset();
  m_stop = false;
  m_thread = std::thread([this] { run(); });
}

void KeyPullWatch::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
    m_wake.notify_all();
  }
  // Joined before the watchers are reset, so run() never touches a destroyed watcher.
  m_thread.join();
  m_notices.reset();
  m_drives.reset();
}

void KeyPullWatch::run() {
  for (;;) {
    // A watched folder that went away sends no more notices.
    const unsigned period = m_notices && m_notices->Watching() ? m_watchedPeriodMs : m_periodMs;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      // The predicate ignores spurious wakeups; a timeout still falls through to a poll.
      m_wake.wait_for(guard, std::chrono::milliseconds(period), [this] { return m_stop || m_changed; });
      if (m_stop) return;
      m_changed = false;
    }
    // Cleared before each Poll, so a report holds only letters gathered since this point.
    m_gone = 0;
    m_drives->Poll();
    if (m_gone != 0 && m_removed) m_removed(m_gone);
  }
}

}  // namespace lockvane::shell
