#include "platform/machine/machine_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lockvane::machine {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::filesystem::path homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::filesystem::path FolderPath() {
  std::string machine = env("LOCKVANE_MACHINE");
  if (!machine.empty()) return machine;
  if (geteuid() == 0) return "/var/lib/lockvane";
  std::filesystem::path data = env("XDG_DATA_HOME");
  // Relative values are invalid for XDG and are ignored.
  if (data.empty() || !data.is_absolute()) data = homeFolder() / ".local" / "share";
  return data / "lockvane";
}

namespace {

// Parents are made as the umask says; the folder itself with `mode`.
void makeFolder(const std::filesystem::path& path, mode_t mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), mode) == 0) ::chmod(path.c_str(), mode);  // the umask may have taken bits
}

}  // namespace

std::filesystem::path Folder() {
  std::filesystem::path path = FolderPath();
  makeFolder(path, 0711);
  return path;
}

std::filesystem::path Subfolder(std::string_view name) {
  std::filesystem::path path = Folder() / std::filesystem::path(name);
  makeFolder(path, name == "run" ? 0711 : 0700);
  return path;
}

}  // namespace lockvane::machine
