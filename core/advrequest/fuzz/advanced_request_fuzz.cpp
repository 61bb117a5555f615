// One message as the service reads it from its socket.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/advrequest/advanced_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > lockvane::advrequest::PIPE_MESSAGE_MAX) return 0;  // the socket refuses longer ones
  std::unique_ptr<BYTE[]> exact(new BYTE[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  lockvane::advrequest::AdvancedRequest request;
  const auto verdict = lockvane::advrequest::ReadRequestMessage(exact.get(), size, &request);
  if (verdict == lockvane::advrequest::RequestVerdict::kMount) {
    // A parsed request writes back and its path ends within the field.
    if (request.imagePath[lockvane::advrequest::REQUEST_PATH_CHARS - 1] != 0) std::abort();
  }
  return 0;
}
