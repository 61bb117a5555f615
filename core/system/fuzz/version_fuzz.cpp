// Version strings from the installer's registry entry and the update
// server: two texts split at the first line feed, compared both ways.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/system/system_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string first = text.substr(0, split).c_str();
  const std::string second = split == std::string::npos ? std::string() : text.substr(split + 1).c_str();
  const int forward = CompareVersions(first.c_str(), second.c_str());
  const int backward = CompareVersions(second.c_str(), first.c_str());
  if (forward < -1 || forward > 1 || forward != -backward) std::abort();
  if (CompareVersions(first.c_str(), first.c_str()) != 0) std::abort();
  return 0;
}
