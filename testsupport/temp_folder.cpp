#include "testsupport/temp_folder.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace lockvane::testing {

namespace {

// Deepest first, so an outer mount is never busy with an inner one.
void detachMountsUnder(const std::string& folder) {
  std::vector<std::string> points;
  FILE* f = std::fopen("/proc/self/mountinfo", "r");
  if (f == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof(line), f)) {
    char point[4096];
    if (std::sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1) {
      std::string p = point;
      if (p.compare(0, folder.size() + 1, folder + "/") == 0) points.push_back(p);
    }
  }
  std::fclose(f);
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& p : points) umount2(p.c_str(), MNT_DETACH);
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  m_folder = m_path.string();
}

TempFolder::~TempFolder() {
  if (m_path.empty()) return;
  detachMountsUnder(m_folder);
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace lockvane::testing
