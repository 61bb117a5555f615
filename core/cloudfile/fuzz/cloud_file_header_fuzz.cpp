// The head of a file in a cloud box folder, which anyone with the sync
// client's access can write: checked under a box key as the drive does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cloudfile/cloud_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t boxKey[32];
  for (int i = 0; i < 32; ++i) boxKey[i] = static_cast<std::uint8_t>(0xA0 + i);  // the seeds' box key
  std::uint8_t fileKey[32];
  std::memset(fileKey, 0x77, sizeof fileKey);
  const auto check = lockvane::cloud::CheckCloudFileHeader(boxKey, data, size, fileKey);
  if (check != lockvane::cloud::CloudHeaderCheck::kValid) {
    for (std::uint8_t b : fileKey)
      if (b != 0x77) std::abort();  // untouched unless valid
  }
  return 0;
}
