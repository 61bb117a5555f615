#include "platform/drives/drive_watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace lockvane::drives {

namespace {

// Polls between two reads of the table even when its change notice looks
// the same (a notice that could not be rewritten is still seen then).
constexpr int kFullCheckEvery = 40;

}  // namespace

DriveWatcher::DriveWatcher(DriveListener listener)
    : m_listener(std::move(listener)), m_noticePath(ChangeFilePath()) {
  m_notice = noticeStamp();
  m_counter = ChangeCounter();
  m_letters = snapshot();
}

// Inode, size and modification time of the change notice: every change
// renames a new file into place.
std::string DriveWatcher::noticeStamp() const {
  struct stat info {};
  if (::stat(m_noticePath.c_str(), &info) != 0) return {};
  return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) +
         "." + std::to_string(info.st_mtim.tv_nsec);
}

std::map<char, std::string> DriveWatcher::snapshot() const {
  std::map<char, std::string> out;
  for (const auto& d : ListDrives()) out[d.letter] = d.target + "|" + std::to_string(d.physicalDrive);
  return out;
}

bool DriveWatcher::Poll() {
  // Opening the table costs far more than a look at its notice: an idle
  // program polls often and should not read the table each time.
  std::string notice = noticeStamp();
  if (notice == m_notice && ++m_quietPolls < kFullCheckEvery) return false;
  m_notice = std::move(notice);
  m_quietPolls = 0;
  std::uint64_t counter = ChangeCounter();
  if (counter == m_counter) return false;
  // The log first: a key pulled and plugged back between two polls leaves
  // the letters as they were, and must still be reported leaving.
  std::vector<std::pair<char, DriveEvent>> reports;
  std::set<char> logged;
  if (DriveEventsSince(m_counter, &reports))
    for (const auto& [letter, event] : reports) logged.insert(letter);
  m_counter = counter;
  std::map<char, std::string> now = snapshot();
  for (const auto& [letter, what] : m_letters) {
    if (logged.count(letter)) continue;
    auto it = now.find(letter);
    if (it == now.end()) {
      reports.emplace_back(letter, DriveEvent::kRemoved);
    } else if (it->second != what) {
      reports.emplace_back(letter, DriveEvent::kChanged);
    }
  }
  for (const auto& [letter, what] : now) {
    if (!logged.count(letter) && !m_letters.count(letter)) reports.emplace_back(letter, DriveEvent::kArrived);
  }
  m_letters = std::move(now);
  // By letter; one letter's events keep the order they happened in.
  std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [letter, event] : reports) m_listener(letter, event);
  return !reports.empty();
}

}  // namespace lockvane::drives
