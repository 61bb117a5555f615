#include "platform/handles/stale_mounts.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace lockvane::handles {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint ...
    std::size_t pos = 0;
    for (int field = 0; field < 4 && pos != std::string::npos; ++field) pos = line.find(' ', pos + 1);
    if (pos == std::string::npos) continue;
    const std::size_t end = line.find(' ', pos + 1);
    points.push_back(unescape(line.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1)));
  }
  return points;
}

}  // namespace

std::vector<std::string> MountPointsUnder(const std::string& folder) {
  std::vector<std::string> under;
  for (auto& p : mountPoints())
    if (p == folder || p.compare(0, folder.size() + 1, folder + "/") == 0) under.push_back(std::move(p));
  std::sort(under.begin(), under.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  under.erase(std::unique(under.begin(), under.end()), under.end());
  return under;
}

bool IsMountPoint(const std::string& folder) {
  const auto points = mountPoints();
  return std::find(points.begin(), points.end(), folder) != points.end();
}

bool MountConnectionEnded(const std::string& folder) {
  // Asks the file system itself: attributes may still come from a cache.
  struct statvfs st {};
  return statvfs(folder.c_str(), &st) != 0 && errno == ENOTCONN;
}

}  // namespace lockvane::handles
