/*
 * Finds the program's folder, tests whether a path lies in its Data subfolder, and creates folders
 * with owner-only 0700 rights.
 */
#include "mainapp/dialogs/program_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/system/system_utils.h"
#include "core/system/volume_services.h"

namespace lockvane::mainapp {

int MakeFolder(const std::u16string& folder) {
  std::string host;
  // A path that cannot be turned into a host path reports ENOENT; otherwise mkdir's errno is
  // returned as it is.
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
  const std::u16string program = ProgramFolder();
  return !program.empty() && lockvane::core::PathInFolder(path, program + u"Data");
}

}  // namespace lockvane::mainapp
