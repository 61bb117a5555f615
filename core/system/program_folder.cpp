/*
 * Gives the folder of the running executable, in narrow and wide forms, by taking its module path
 * and keeping everything up to and including the last separator. For example, "C:\App\run.exe"
 * gives "C:\App\".
 */
#include <cstring>
#include <string>

#include "core/system/system_utils.h"
#include "platform/module/module_file.h"

namespace {

// Length of drive and directory: everything up to the last separator.
template <typename Char>
std::size_t folderLength(const Char* path, std::size_t length) {
  while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
  return length;
}

}  // namespace

int GetProgramFolderA(char folder[516]) {
  if (folder == nullptr) return 0;
  char path[1024];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  // n equal to the buffer size means the path was cut short, so it is refused.
  if (n == 0 || n >= sizeof(path)) return 0;
  const std::size_t keep = folderLength(path, n);
  // keep includes the trailing separator. That prefix plus its NUL must fit in 516 bytes, and a
  // path with no separator gives 0.
  if (keep == 0 || keep + 1 > 516) return 0;
  std::memcpy(folder, path, keep);
  folder[keep] = '\0';
  return 1;
}

int GetProgramFolder(char16_t* folder, DWORD length) {
  if (folder == nullptr || length == 0) return 0;
  char16_t path[1024];
  const DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  if (n == 0 || n >= 1024) return 0;
  const std::size_t keep = folderLength(path, n);
  if (keep == 0 || keep + 1 > length) return 0;
  std::memcpy(folder, path, keep * sizeof(char16_t));
  folder[keep] = u'\0';
  return 1;
}
