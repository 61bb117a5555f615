#pragma once
// A fresh machine folder per test: LOCKVANE_MACHINE points at it while the
// object lives, and the folder is removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lockvane::testing {

class TempMachine {
 public:
  TempMachine() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lvmachine-XXXXXX").string();
    m_folder = mkdtemp(pattern.data());
    const char* old = std::getenv("LOCKVANE_MACHINE");
    if (old) m_old = old, m_hadOld = true;
    setenv("LOCKVANE_MACHINE", m_folder.c_str(), 1);
  }
  ~TempMachine() {
    if (m_hadOld) setenv("LOCKVANE_MACHINE", m_old.c_str(), 1); else unsetenv("LOCKVANE_MACHINE");
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::string& folder() const { return m_folder; }
  // A new empty folder inside the machine folder.
  std::string makeFolder(const std::string& name) const {
    std::string p = m_folder + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string m_folder;
  std::string m_old;
  bool m_hadOld = false;
};

}  // namespace lockvane::testing
