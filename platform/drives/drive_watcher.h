#pragma once
// Drive arrivals and removals made by other processes (lvmachine plugging a
// key, a driver daemon linking a letter), seen by polling the table's change
// notice and counter. Each Poll() reports what differs from the previous one.
#include <cstdint>
#include <map>
#include <string>

#include "platform/drives/drive_table.h"

namespace lockvane::drives {

class DriveWatcher {
 public:
  explicit DriveWatcher(DriveListener listener);
  // Calls the listener for every letter that arrived, left or changed its
  // target or disk since the last poll (or construction). Returns whether
  // anything was reported. Cheap when nothing changed.
  bool Poll();

 private:
  std::map<char, std::string> snapshot() const;
  std::string noticeStamp() const;
  DriveListener m_listener;
  std::string m_noticePath;
  std::string m_notice;
  int m_quietPolls = 0;
  std::uint64_t m_counter = 0;
  std::map<char, std::string> m_letters;
};

}  // namespace lockvane::drives
