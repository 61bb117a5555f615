#include "platform/drives/drive_watcher.h"

namespace lockvane::drives {

DriveWatcher::DriveWatcher(DriveListener listener) : m_listener(std::move(listener)) {
  m_counter = ChangeCounter();
  m_letters = snapshot();
}

std::map<char, std::string> DriveWatcher::snapshot() const {
  std::map<char, std::string> out;
  for (const auto& d : ListDrives()) out[d.letter] = d.target + "|" + std::to_string(d.physicalDrive);
  return out;
}

bool DriveWatcher::Poll() {
  std::uint64_t counter = ChangeCounter();
  if (counter == m_counter) return false;
  m_counter = counter;
  std::map<char, std::string> now = snapshot();
  bool any = false;
  for (const auto& [letter, what] : m_letters) {
    auto it = now.find(letter);
    if (it == now.end()) {
      m_listener(letter, DriveEvent::kRemoved);
      any = true;
    } else if (it->second != what) {
      m_listener(letter, DriveEvent::kChanged);
      any = true;
    }
  }
  for (const auto& [letter, what] : now) {
    if (!m_letters.count(letter)) {
      m_listener(letter, DriveEvent::kArrived);
      any = true;
    }
  }
  m_letters = std::move(now);
  return any;
}

}  // namespace lockvane::drives
