#include "platform/module/module_file.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

std::mutex g_lock;
std::string g_override;

bool programPath(std::string& path) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_override.empty()) {
      path = g_override;
      return true;
    }
  }
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  path.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

template <typename Char>
DWORD copyOut(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.data(), path.size() * sizeof(Char));
  buffer[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  std::string path;
  if (module != nullptr || !programPath(path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return copyOut(path, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  std::string path;
  if (module != nullptr || !programPath(path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return copyOut(lockvane::text::Utf8ToUtf16(path), buffer, size);
}

namespace lockvane::module {

void SetFileNameForTests(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_override = path != nullptr ? path : "";
}

}  // namespace lockvane::module
