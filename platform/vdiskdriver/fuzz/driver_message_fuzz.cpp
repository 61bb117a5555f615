// A request on the virtual-disk driver's socket, decoded as the daemon does:
// the header, the device name and the input of the control codes that carry
// one (the file to open, a volume label).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/vdiskdriver/control_codes.h"
#include "platform/vdiskdriver/driver_client.h"
#include "platform/vdiskdriver/virtual_disk_file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::vdiskdriver;
  if (size > kMaxDriverMessage) return 0;
  DriverRequest request;
  if (!DecodeRequest(data, size, &request)) return 0;
  // What decodes encodes back to the same bytes (the two spare header bytes aside).
  auto again = EncodeRequest(request.code, request.device, request.in, request.inLength, request.outCapacity);
  if (again.size() != size || std::memcmp(again.data(), data, 10) != 0 ||
      std::memcmp(again.data() + 12, data + 12, size - 12) != 0)
    std::abort();
  unsigned number = 0;
  bool cdrom = false;
  (void)ParseDeviceName(request.device, &number, &cdrom);
  if (auto info = ParseFileInfo(request.in, request.inLength)) {
    // A parsed file description serialises and parses again.
    auto bytes = SerializeFileInfo(*info);
    auto back = ParseFileInfo(bytes.data(), bytes.size());
    if (!back || back->name != info->name || back->size != info->size || back->keyLength != info->keyLength)
      std::abort();
  }
  return 0;
}
