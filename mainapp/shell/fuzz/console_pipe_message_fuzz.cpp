// A message on the console pipe: bytes the console user sends to root. What
// parses keeps its header, a code-9 path stays within the message and ends
// at its first NUL, and the same path built again parses the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mainapp/shell/console_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::shell;
  const auto message = ParseConsolePipeMessage(std::span<const std::uint8_t>(data, size));
  const bool fits = size >= kPipeHeaderSize && size % 2 == 0 && size <= kPipeMessageMax;
  if (message.has_value() != fits) std::abort();
  if (!message) return 0;
  if (message->path.size() * 2 > size - kPipeHeaderSize) std::abort();
  if (message->path.find(u'\0') != std::u16string::npos) std::abort();
  if (message->header.dwProccessMode != 9 && !message->path.empty()) std::abort();
  const auto again = BuildPipeMessage(message->header.dwProccessMode, message->header.dwMessage, &message->path);
  const auto back = ParseConsolePipeMessage(again);
  if (again.size() <= kPipeMessageMax && (!back || back->path != message->path ||
                                           back->header.dwMessage != message->header.dwMessage))
    std::abort();
  (void)ConsolePeerAllowed(message->header.dwProccessMode, 1000, 1000);
  return 0;
}
