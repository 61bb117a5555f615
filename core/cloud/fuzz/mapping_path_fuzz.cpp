// The cloud drive's paths and listings. Paths come from any program of the
// console user; the names in a box folder from anyone who shares the sync
// folder. The first byte picks: even, the rest are names made in a folder
// of the box (a byte after each tells file or folder), which is then listed,
// and every name listed must open; odd, the rest is a drive path, opened
// for reading, looked at and listed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cloud/mapping_disk.h"
#include "core/cloud/mapping_fs.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/fuzz_registry.h"

namespace {

namespace fs = std::filesystem;

fs::path g_top;
DOKAN_OPERATIONS g_ops;
std::vector<std::u16string> g_listed;

int collect(WIN32_FIND_DATAW* data, DOKAN_FILE_INFO*) {
  g_listed.emplace_back(data->cFileName, lockvane::text::U16Length(data->cFileName, MAX_PATH));
  return 0;
}

void list(const std::u16string& path) {
  g_listed.clear();
  DOKAN_FILE_INFO info{};
  if (g_ops.OpenDirectory(path.c_str(), &info) != 0) return;
  g_ops.FindFiles(path.c_str(), collect, &info);
  g_ops.Cleanup(path.c_str(), &info);
  g_ops.CloseFile(path.c_str(), &info);
}

void open(const std::u16string& path) {
  DOKAN_FILE_INFO info{};
  if (g_ops.CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, &info) != 0)
    return;
  BY_HANDLE_FILE_INFORMATION about{};
  g_ops.GetFileInformation(path.c_str(), &about, &info);
  char buffer[64];
  DWORD read = 0;
  if (g_ops.ReadFile(path.c_str(), buffer, sizeof buffer, &read, 0, &info) == 0 && read > sizeof buffer) std::abort();
  g_ops.Cleanup(path.c_str(), &info);
  g_ops.CloseFile(path.c_str(), &info);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/lv-fuzz-mapping-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  g_top = folder;
  fs::create_directories(g_top / "machine");
  setenv("LOCKVANE_MACHINE", (g_top / "machine").c_str(), 1);
  fs::create_directories(g_top / "b" / "sub");
  for (const char* name : {"a.txt.LVCFS", "sub/b.LVCFS", "plain", "c.lvcfs", ".LVCFS"})
    close(::open((g_top / "b" / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_top, ec);
  });
  lockvane::test::FuzzRegistry::Reset();
  g_mappingDisk = new MappingDiskContext{};
  MappingDiskOptions options{};
  options.mountPoint[0] = u'M';
  options.mountPoint[1] = u':';
  BYTE key[32] = {7};
  if (SetupMappingDisk(&options, key) != 0) std::abort();
  AddFolderMapping(u"Box", lockvane::text::Utf8ToUtf16((g_top / "b").string()).c_str());
  g_ops = MappingFsOperations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  if (data[0] % 2 == 1) {
    std::u16string path;
    for (std::size_t i = 1; i + 1 < size; i += 2) path.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    path = path.substr(0, path.find(u'\0'));
    open(path);
    list(path);
    return 0;
  }
  const fs::path scratch = g_top / "b" / "fz";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directory(scratch, ec);
  lockvane::test::FuzzPieces in(data + 1, size - 1);
  for (int made = 0; made < 16; ++made) {
    auto bytes = in.piece();
    if (bytes.empty()) break;
    if (bytes.size() > 64) bytes.resize(64);
    const std::string name(bytes.begin(), bytes.end());
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..")
      continue;
    if (in.byte() % 2 == 0)
      close(::open((scratch / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    else
      fs::create_directory(scratch / name, ec);
  }
  list(u"\\Box\\fz");
  const std::vector<std::u16string> listed = g_listed;
  for (const std::u16string& name : listed) {
    if (name.empty()) std::abort();
    if (name == u"." || name == u"..") continue;
    // What is listed is what opens.
    const std::u16string path = u"\\Box\\fz\\" + name;
    BY_HANDLE_FILE_INFORMATION about{};
    DOKAN_FILE_INFO none{};
    if (g_ops.GetFileInformation(path.c_str(), &about, &none) != 0) std::abort();
    open(path);
  }
  return 0;
}
