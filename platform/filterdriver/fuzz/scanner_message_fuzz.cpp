// The file-filter driver's message as its daemon reads it from the port.
#include <cstdint>
#include <cstdlib>

#include "platform/filterdriver/scanner_message.h"

// Anything Parse accepts must survive Serialize and Parse again with equal fields; abort makes the
// fuzzer report the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::filterdriver;
  auto message = Parse(data, size);
  if (!message) return 0;
  auto bytes = Serialize(*message);
  auto back = Parse(bytes.data(), bytes.size());
  // Fields, not bytes, are compared: Parse ignores bytes 6 and 7, which Serialize writes as zero.
  if (!back || back->command != message->command || back->value != message->value ||
      back->hasData != message->hasData || back->hasPath != message->hasPath || back->data != message->data ||
      back->path != message->path)
    std::abort();
  return 0;
}
