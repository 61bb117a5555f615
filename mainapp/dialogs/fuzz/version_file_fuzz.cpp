// The update server's version file: an INI text from the network. Every
// value read is bounded, and what decides the update mode and the file to
// fetch comes only from values that were read.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "mainapp/dialogs/check_update_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::mainapp;
  if (size > 64 << 10) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto values = ReadVersionFile(text);
  if (!values) return 0;
  for (const std::string& value : *values)
    if (value.empty() || value.size() > 259) std::abort();
  const int mode = UpdateMode(std::string("4.0.0"), *values);
  if (mode < 0 || mode > 2 || UpdateMode(std::nullopt, *values) != 0) std::abort();
  (void)IsWebAddress((*values)[kDownloadPath] + (*values)[kSetupFile]);
  (void)IsPlainFileName((*values)[kUpdateFile]);
  return 0;
}
