// Writes the busy animation (GIF89a, looping): eight dots on a circle whose
// brightness runs round, anti-aliased onto the window's background colour.
// Built and run at build time; argv[1] is the output file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 50;
constexpr int kFrames = 12;
constexpr int kDots = 8;
constexpr double kPi = 3.14159265358979323846;

// Palette index i is the dot colour blended over the background with weight i/255.
const int kBack[3] = {0xF1, 0xF5, 0xF9};
const int kDot[3] = {0x25, 0x63, 0xEB};

std::vector<std::uint8_t> frame(int n) {
  std::vector<std::uint8_t> pixels(kSize * kSize, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double best = 0;
      for (int d = 0; d < kDots; ++d) {
        double angle = 2 * kPi * d / kDots;
        double cx = kSize / 2.0 + 17 * std::cos(angle), cy = kSize / 2.0 + 17 * std::sin(angle);
        // The dot the animation is at is brightest; the ones behind fade.
        int age = ((n * kDots / kFrames) - d + kDots) % kDots;
        double strength = 1.0 - age / static_cast<double>(kDots);
        double radius = 3.0 + 1.6 * strength;
        double dist = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        double cover = std::clamp(radius - dist + 0.5, 0.0, 1.0);
        best = std::max(best, cover * (0.25 + 0.75 * strength));
      }
      pixels[y * kSize + x] = static_cast<std::uint8_t>(std::lround(best * 255));
    }
  }
  return pixels;
}

void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// LZW with 8-bit roots kept at 9-bit codes: a clear code before the table
// would need a tenth bit. Valid for every decoder, and small enough here.
void lzw(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& pixels) {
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
    out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + n);
  }
  out.push_back(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, kSize);
  put16(out, kSize);
  out.push_back(0xF7);  // global table of 256 colours
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(kBack[c] + (kDot[c] - kBack[c]) * i / 255));
  }
  const std::uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  for (int n = 0; n < kFrames; ++n) {
    const std::uint8_t control[] = {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0};  // disposal 1, 100 ms
    out.insert(out.end(), std::begin(control), std::end(control));
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, kSize);
    put16(out, kSize);
    out.push_back(0);
    lzw(out, frame(n));
  }
  out.push_back(0x3B);
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
