#pragma once
// Test support: points LOCKVANE_MACHINE at a fresh temporary folder for the
// life of the object and removes the folder afterwards.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lockvane::machine {

class TempMachine {
 public:
  TempMachine() {
    const char* v = std::getenv("LOCKVANE_MACHINE");
    if (v != nullptr) m_saved = v;
    std::string tmpl = (std::filesystem::temp_directory_path() / "lv-machine-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) m_path = tmpl;
    m_folder = m_path.string();
    setenv("LOCKVANE_MACHINE", m_path.c_str(), 1);
  }
  ~TempMachine() {
    if (m_saved)
      setenv("LOCKVANE_MACHINE", m_saved->c_str(), 1);
    else
      unsetenv("LOCKVANE_MACHINE");
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  const std::string& folder() const { return m_folder; }

  // A new empty folder inside the machine folder.
  std::string makeFolder(const std::string& name) const {
    std::string p = m_folder + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::filesystem::path m_path;
  std::string m_folder;
  std::optional<std::string> m_saved;
};

}  // namespace lockvane::machine
