// The registry's store file, which lives on disk in the machine folder: any
// bytes there (a damaged or foreign database, other tables) must give errors
// from the registry calls, never a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/registry_control.h"
#include "platform/win32/errors.h"

namespace {

// Created once in LLVMFuzzerInitialize; each input overwrites registry.db inside it.
std::filesystem::path g_machine;

// At most 8 values and 8 subkeys per key, down to the given depth, keep the work bounded whatever
// the store holds; the first error ends a loop.
void walk(HKEY key, int depth) {
  for (DWORD i = 0; i < 8; ++i) {
    WCHAR name[256];
    DWORD units = 256;
    DWORD type = 0;
    BYTE data[512];
    DWORD bytes = sizeof data;
    if (RegEnumValueW(key, i, name, &units, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
  }
  if (depth == 0) return;
  for (DWORD i = 0; i < 8; ++i) {
    WCHAR name[256];
    DWORD units = 256;
    if (RegEnumKeyExW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      walk(child, depth - 1);
      RegCloseKey(child);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/lv-fuzz-registry-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  g_machine = folder;
  // The folder is exported as LOCKVANE_MACHINE before any registry call is made.
  setenv("LOCKVANE_MACHINE", folder, 1);
  std::atexit([] {
    // Switching to the memory store first closes the file, so the folder can then be removed.
    lockvane::registry::UseMemoryStore(true);
    std::error_code ec;
    std::filesystem::remove_all(g_machine, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 1 MiB are skipped.
  if (size > 1 << 20) return 0;
  lockvane::registry::UseMemoryStore(true);  // closes the file
  // The SQLite write-ahead log and shared-memory files left by the previous input are removed, so
  // they are not applied over the new bytes.
  for (const char* name : {"registry.db-wal", "registry.db-shm"}) std::filesystem::remove(g_machine / name);
  std::FILE* f = std::fopen((g_machine / "registry.db").c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Switching back to the file store opens the fuzzed bytes as the database.
  lockvane::registry::UseMemoryStore(false);

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    walk(key, 2);
    RegCloseKey(key);
  }
  // Create, set, query and delete exercise the write path on the damaged store; their results are
  // ignored because only a crash counts as a failure here.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) == ERROR_SUCCESS) {
    BYTE value[4] = {1, 2, 3, 4};
    RegSetValueExW(key, u"CheckTime", 0, REG_BINARY, value, sizeof value);
    DWORD type = 0, bytes = sizeof value;
    RegQueryValueExW(key, u"CheckTime", nullptr, &type, value, &bytes);
    RegDeleteValueW(key, u"CheckTime");
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4");
  }
  return 0;
}
