// The sync clients' settings databases (Google Drive's and KuaiPan's), read
// with the same queries the detection runs.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cloud/cloud_files.h"
#include "platform/text/utf16.h"
#include "testsupport/fuzz_scratch_file.h"

namespace {

// The scratch file's path is made once in LLVMFuzzerInitialize and overwritten by each input.
std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = lockvane::test::FuzzScratchFile::Make("database");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs above 1 MiB (1 << 20 bytes) are dropped unread.
  if (size > 1 << 20) return 0;
  if (!lockvane::test::FuzzScratchFile::Write(g_file, data, size)) return 0;
  const std::u16string path = lockvane::text::Utf8ToUtf16(g_file);
  std::string value;
  // The same file is queried once for each client's schema. The results are ignored: the run
  // checks only that reading arbitrary bytes as a database does not crash.
  lockvane::cloud::querySingleText(path, "SELECT data_value FROM Data WHERE entry_key = ?", "local_sync_root_path",
                                   &value);
  lockvane::cloud::querySingleText(path, "select value from config where field = ?", "BindPath", &value);
  return 0;
}
