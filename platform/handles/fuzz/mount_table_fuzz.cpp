// The mount table: any FUSE user names mount points and sources, so any
// bytes may stand in its fields. Parsing stays inside the text, and a decoded
// field is never longer than the field it came from.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/handles/mount_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::handles;
  if (size > 64 << 10) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& entry : ParseMountTable(text)) {
    if (entry.point.empty() || entry.fsType.empty() || entry.device.empty()) std::abort();
    if (entry.point.size() + entry.root.size() + entry.fsType.size() > size) std::abort();
  }
  if (DecodeMountField(text).size() > size) std::abort();
  return 0;
}
