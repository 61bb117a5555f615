#include "mainapp/dialogs/program_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"

namespace lockvane::mainapp {

int MakeFolder(const std::u16string& folder) {
  std::string host;
  if (!lockvane::core::ToHostPath(folder, &host)) return ENOENT;
  if (::mkdir(host.c_str(), 0700) == 0) return 0;
  return errno;
}

std::u16string ProgramFolder() {
  char16_t folder[1024];
  if (!GetProgramFolder(folder, 1024)) return {};
  return folder;
}

bool InDataFolder(const std::u16string& path) {
  std::string dataHost, host;
  const std::u16string program = ProgramFolder();
  if (program.empty() || path.empty() || !lockvane::core::ToHostPath(program + u"Data", &dataHost) ||
      !lockvane::core::ToHostPath(path, &host))
    return false;
  // Compared in normal form, so "Data/../x" is not inside.
  const std::filesystem::path data = std::filesystem::path(dataHost).lexically_normal();
  const std::filesystem::path inner = std::filesystem::path(host).lexically_normal();
  auto d = data.begin();
  auto i = inner.begin();
  for (; d != data.end(); ++d, ++i) {
    if (d->empty()) continue;  // a trailing separator
    if (i == inner.end() || *d != *i) return false;
  }
  return true;
}

}  // namespace lockvane::mainapp
