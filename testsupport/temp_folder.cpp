/*
 * Makes a unique folder with mkdtemp under the system temporary folder. The destructor detaches
 * mounts beneath it and then removes it, ignoring errors.
 */
#include "testsupport/temp_folder.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <system_error>
#include <vector>

#include "platform/handles/stale_mounts.h"

namespace lockvane::testing {

namespace {

// Deepest first, so an outer mount is never busy with an inner one.
void detachMountsUnder(const std::string& folder) {
  // The folder itself is skipped, so only mounts strictly inside it are detached.
  for (const auto& point : handles::MountPointsUnder(folder))
    if (point != folder) umount2(point.c_str(), MNT_DETACH);
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // On failure both members stay empty, and the destructor then does nothing.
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
