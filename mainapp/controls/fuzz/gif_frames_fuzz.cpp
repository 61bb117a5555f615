// The animated picture's GIF walker over any bytes: counting and cutting
// never read outside the data, and every frame cut out is a GIF of exactly
// one frame that the walker reads again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mainapp/controls/gif_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::mainapp;
  const GifContent content = ReadGif(std::span<const std::uint8_t>(data, size));
  // Cutting walks exactly as counting does.
  if (content.frameCount >= 2 && content.frames.size() != static_cast<std::size_t>(content.frameCount)) std::abort();
  for (const GifFrame& frame : content.frames) {
    const GifContent again = ReadGif(frame.gif);
    if (!again.isGif || again.frameCount != 1) std::abort();
    if (frame.disposal > 7) std::abort();
  }
  return 0;
}
