#pragma once
// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
#include <filesystem>
#include <string>

namespace lockvane::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "lv-test");
  // Detaches mounts a failed test left inside first, so removing the
  // folder never walks into a live volume.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return m_path; }
  const std::string& folder() const { return m_folder; }

 private:
  std::filesystem::path m_path;
  std::string m_folder;
};

}  // namespace lockvane::testing
