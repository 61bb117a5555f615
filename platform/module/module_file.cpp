/*
 * Answers Win32-style module queries on a Linux host. A null module means the running executable,
 * whose path comes from /proc/self/exe unless tests set an override. Any other handle is taken as
 * a load address and resolved through the dynamic loader's link map. GetModuleHandleExW produces
 * such handles from an address with dladdr, and both name functions share copyOut's truncation and
 * last-error rules.
 */
#include "platform/module/module_file.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace {

// Guards g_override, which SetFileNameForTests writes and programPath reads; an empty value means
// no override.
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
  // readlink writes no NUL, so the returned count n alone bounds the string built from the buffer;
  // n <= 0 is a failure.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  path.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// The library mapped at `base`; the program itself when it has no name of
// its own in the loader's list.
bool libraryPath(HMODULE base, std::string& path) {
  Dl_info info{};
  link_map* map = nullptr;
  // The handle must be the very start of a mapped object (dli_fbase equal to base), so an address
  // inside a library or a number like 0x10 is rejected as an unknown handle.
  if (dladdr1(base, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || info.dli_fbase != base ||
      map == nullptr) {
    return false;
  }
  if (map->l_name == nullptr || map->l_name[0] == 0) return programPath(path);
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(map->l_name, ec);
  if (ec) return false;
  path = full.string();
  return true;
}

bool modulePath(HMODULE module, std::string& path) {
  return module == nullptr ? programPath(path) : libraryPath(module, path);
}

template <typename Char>
DWORD copyOut(const std::basic_string<Char>& path, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Truncation: with size 5 and a longer path, 4 characters and a NUL are written and 5 is
  // returned, so a result equal to size signals the cut.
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
  if (!modulePath(module, path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return copyOut(path, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  std::string path;
  if (!modulePath(module, path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return copyOut(lockvane::text::Utf8ToUtf16(path), buffer, size);
}

BOOL GetModuleHandleExW(DWORD flags, const void* name, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  // Only the address-lookup form is handled and pinning is refused; UNCHANGED_REFCOUNT passes
  // unchecked because no reference count is kept.
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Dl_info info{};
  if (name == nullptr || dladdr(name, &info) == 0 || info.dli_fbase == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *module = info.dli_fbase;
  return TRUE;
}

namespace lockvane::module {

void SetFileNameForTests(const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // A null path is stored as empty, which makes programPath read /proc/self/exe again.
  g_override = path != nullptr ? path : "";
}

}  // namespace lockvane::module
