#pragma once
// Points LOCKVANE_MACHINE at a fresh temporary folder for the life of the
// object, then puts the previous value back and removes the folder.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/temp_folder.h"

namespace lockvane::testing {

class TempMachine {
 public:
  explicit TempMachine(const std::string& prefix = "lv-machine") : m_folder(prefix) {
    const char* v = std::getenv("LOCKVANE_MACHINE");
    if (v != nullptr) m_saved = v;
    setenv("LOCKVANE_MACHINE", m_folder.path().c_str(), 1);
  }
  ~TempMachine() {
    if (m_saved)
      setenv("LOCKVANE_MACHINE", m_saved->c_str(), 1);
    else
      unsetenv("LOCKVANE_MACHINE");
  }
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  const std::filesystem::path& path() const { return m_folder.path(); }
  const std::string& folder() const { return m_folder.folder(); }

  // A new empty folder inside the machine folder.
  std::string makeFolder(const std::string& name) const {
    std::string p = folder() + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  TempFolder m_folder;
  std::optional<std::string> m_saved;
};

}  // namespace lockvane::testing
