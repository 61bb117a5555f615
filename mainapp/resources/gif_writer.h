#pragma once
// The generators' GIF89a writer: a screen with a 256-colour global table,
// a loop block, and frames of palette indexes each with its delay and
// disposal. The image data is LZW with 8-bit roots kept at 9-bit codes (a
// clear code before the table would need a tenth bit): valid for every
// decoder and small enough for these pictures.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace lockvane::gifgen {

struct Frame {
  std::vector<std::uint8_t> pixels;  // the frame's rectangle of palette indexes
  int delay = 0;                     // hundredths of a second
  int disposal = 1;
  // The frame's rectangle on the screen; width 0 is the whole screen.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The part of `next` that differs from `previous` (both whole screens) as a
// frame drawn over it; one unchanged pixel when nothing changed.
inline Frame Changes(const std::vector<std::uint8_t>& previous, const std::vector<std::uint8_t>& next, int width,
                     int height) {
  int l = width, t = height, r = -1, b = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (previous[y * width + x] == next[y * width + x]) continue;
      l = std::min(l, x);
      r = std::max(r, x);
      t = std::min(t, y);
      b = std::max(b, y);
    }
  }
  if (r < 0) l = r = t = b = 0;
  Frame frame;
  frame.left = l;
  frame.top = t;
  frame.width = r - l + 1;
  frame.height = b - t + 1;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x) frame.pixels.push_back(next[y * width + x]);
  return frame;
}

inline void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

inline void lzw(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& pixels) {
  out.push_back(8);
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    bits += 9;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  const int clear = 256, end = 257;
  int sinceClear = 0;
  emit(clear);
  for (std::uint8_t p : pixels) {
    if (sinceClear == 254) {
      emit(clear);
      sinceClear = 0;
    }
    emit(p);
    ++sinceClear;
  }
  emit(end);
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  for (std::size_t i = 0; i < bytes.size(); i += 255) {
    std::size_t n = std::min<std::size_t>(255, bytes.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
               bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
}

// The file's bytes. `imageDataAt`, when given, receives where each frame's
// image data begins (its LZW code size).
inline std::vector<std::uint8_t> EncodeGif(int width, int height, const std::array<std::array<int, 3>, 256>& palette,
                                           const std::vector<Frame>& frames,
                                           std::vector<std::size_t>* imageDataAt = nullptr) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, width);
  put16(out, height);
  out.push_back(0xF7);  // global table of 256 colours
  out.push_back(0);
  out.push_back(0);
  for (const auto& colour : palette)
    for (int c : colour) out.push_back(static_cast<std::uint8_t>(c));
  const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  for (const Frame& frame : frames) {
    out.insert(out.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(frame.disposal << 2)});
    put16(out, frame.delay);
    out.insert(out.end(), {0, 0});
    out.push_back(0x2C);
    put16(out, frame.left);
    put16(out, frame.top);
    put16(out, frame.width > 0 ? frame.width : width);
    put16(out, frame.width > 0 ? frame.height : height);
    out.push_back(0);
    if (imageDataAt != nullptr) imageDataAt->push_back(out.size());
    lzw(out, frame.pixels);
  }
  out.push_back(0x3B);
  return out;
}

// Returns 0 when the file was written.
inline int WriteGif(const char* path, int width, int height, const std::array<std::array<int, 3>, 256>& palette,
                    const std::vector<Frame>& frames) {
  const std::vector<std::uint8_t> out = EncodeGif(width, height, palette, frames);
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace lockvane::gifgen
