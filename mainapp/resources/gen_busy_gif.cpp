// Writes the busy animation (GIF89a, looping, 12 frames): eight dots on a circle whose
// brightness runs round, anti-aliased onto the window's background colour.
// Built and run at build time; argv[1] is the output file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mainapp/resources/gif_writer.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::array<std::array<int, 3>, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[i][c] = kBack[c] + (kDot[c] - kBack[c]) * i / 255;
  }
  std::vector<lockvane::gifgen::Frame> frames;
  // Delay 0 (the player's tenth of a second); every other frame is cleared
  // after it shows, the rest stay under the next.
  for (int n = 0; n < kFrames; ++n) frames.push_back({frame(n), 0, n % 2 == 0 ? 1 : 2});
  return lockvane::gifgen::WriteGif(argv[1], kSize, kSize, palette, frames);
}
