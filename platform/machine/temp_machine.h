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

 private:
  std::filesystem::path m_path;
  std::optional<std::string> m_saved;
};

}  // namespace lockvane::machine
