// One reply as the tool reads it from the service's socket.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/advrequest/advanced_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BYTE[]> exact(new BYTE[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  (void)lockvane::advrequest::ReplySaysMounted(exact.get(), size);
  return 0;
}
