// Writes the removable-disk tip's animation (GIF89a, 340 x 130, 24 frames,
// looping): a padlock closes over a USB stick plugged into a computer, turns
// green, and only then is the stick pulled out. Built and run at build time;
// argv[1] is the output file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mainapp/resources/gif_writer.h"

namespace {

constexpr int kWidth = 340;
constexpr int kHeight = 130;
constexpr int kFrames = 24;
constexpr int kSamples = 3;  // per pixel and axis

struct Rgb {
  double r, g, b;
};

const Rgb kWhite{255, 255, 255};
const Rgb kCase{0xCB, 0xD5, 0xE1};
const Rgb kCaseEdge{0x94, 0xA3, 0xB8};
const Rgb kPort{0x33, 0x41, 0x55};
const Rgb kStick{0x25, 0x63, 0xEB};
const Rgb kMetal{0xA8, 0xB0, 0xBA};
const Rgb kAmber{0xF5, 0x9E, 0x0B};
const Rgb kGreen{0x16, 0xA3, 0x4A};
const Rgb kShackle{0x64, 0x74, 0x8B};

bool inRoundRect(double x, double y, double l, double t, double r, double b, double radius) {
  if (x < l || x > r || y < t || y > b) return false;
  const double cx = std::clamp(x, l + radius, r - radius);
  const double cy = std::clamp(y, t + radius, b - radius);
  return std::hypot(x - cx, y - cy) <= radius;
}

struct Scene {
  double lift;    // shackle raised by this many pixels (open)
  bool locked;    // the padlock's body is green
  double pulled;  // the stick moved right by this many pixels
};

Scene sceneOf(int n) {
  if (n < 8) return {12.0 * (7 - n) / 7.0, false, 0};
  if (n < 12) return {0, true, 0};
  if (n < 20) return {0, true, 70.0 * (n - 11) / 8.0};
  return {0, true, 70};
}

Rgb colourAt(const Scene& s, double x, double y) {
  // The computer's side with its port.
  if (x >= 112 && x <= 124 && y >= 56 && y <= 74) return kPort;
  if (inRoundRect(x, y, 14, 22, 124, 108, 8)) {
    return inRoundRect(x, y, 16, 24, 122, 106, 7) ? kCase : kCaseEdge;
  }
  const double stickLeft = 136 + s.pulled;
  // Connector (in the port when not pulled), then the stick's body.
  if (x >= stickLeft - 20 && x <= stickLeft && y >= 58 && y <= 72) return kMetal;
  if (inRoundRect(x, y, stickLeft, 50, stickLeft + 96, 80, 6)) return kStick;
  // The padlock above the stick.
  const double cx = stickLeft + 48;
  const double bodyTop = 24;
  if (inRoundRect(x, y, cx - 16, bodyTop, cx + 16, bodyTop + 20, 3)) {
    // Keyhole.
    if (std::hypot(x - cx, y - (bodyTop + 8)) <= 2.5 || (std::fabs(x - cx) <= 1.2 && y >= bodyTop + 8 && y <= bodyTop + 15))
      return kWhite;
    return s.locked ? kGreen : kAmber;
  }
  const double arcY = bodyTop - 4 - s.lift;
  const double radius = 9;
  if (y <= arcY) {
    const double d = std::hypot(x - cx, y - arcY);
    if (d >= radius - 2 && d <= radius + 2) return kShackle;
  } else {
    const bool leftLeg = std::fabs(x - (cx - radius)) <= 2 && y <= bodyTop;
    // Open, the right leg has left its hole.
    const bool rightLeg = std::fabs(x - (cx + radius)) <= 2 && y <= std::min(bodyTop, arcY + 6);
    if (leftLeg || rightLeg) return kShackle;
  }
  return kWhite;
}

std::array<std::array<int, 3>, 256> palette() {
  std::array<std::array<int, 3>, 256> p{};
  int i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p[i++] = {r * 51, g * 51, b * 51};
  // Greys, then the drawing's own colours so that flat areas are exact.
  for (int k = 0; k < 28; ++k) p[i++] = {k * 255 / 27, k * 255 / 27, k * 255 / 27};
  for (const Rgb& c : {kCase, kCaseEdge, kPort, kStick, kMetal, kAmber, kGreen, kShackle})
    p[i++] = {static_cast<int>(c.r), static_cast<int>(c.g), static_cast<int>(c.b)};
  while (i < 256) p[i++] = {255, 255, 255};
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto colours = palette();
  std::vector<int> nearest(1 << 15, -1);
  auto index = [&](const Rgb& c) {
    const int key = (static_cast<int>(c.r) >> 3) << 10 | (static_cast<int>(c.g) >> 3) << 5 | (static_cast<int>(c.b) >> 3);
    if (nearest[key] >= 0) return nearest[key];
    int best = 0;
    double bestDistance = 1e18;
    for (int i = 0; i < 256; ++i) {
      const double d = std::pow(colours[i][0] - c.r, 2) + std::pow(colours[i][1] - c.g, 2) + std::pow(colours[i][2] - c.b, 2);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return nearest[key] = best;
  };
  // Delays: a beat on the open lock, a quick close, a pause on the green
  // lock, a quick pull, and a long pause on the pulled-out stick.
  auto delayOf = [](int n) {
    if (n == 0) return 100;
    if (n == 8) return 80;
    if (n == 23) return 200;
    if (n > 8 && n < 12) return 0;
    if (n >= 20) return 0;
    return 10;
  };
  std::vector<lockvane::gifgen::Frame> frames;
  std::vector<std::uint8_t> previous;
  for (int n = 0; n < kFrames; ++n) {
    const Scene scene = sceneOf(n);
    std::vector<std::uint8_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        Rgb sum{0, 0, 0};
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const Rgb c = colourAt(scene, x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
          }
        }
        const double n2 = kSamples * kSamples;
        pixels[y * kWidth + x] = static_cast<std::uint8_t>(index({sum.r / n2, sum.g / n2, sum.b / n2}));
      }
    }
    // The first frame covers the screen; each later one only what changed.
    lockvane::gifgen::Frame frame;
    if (n == 0) {
      frame.pixels = pixels;
    } else {
      frame = lockvane::gifgen::Changes(previous, pixels, kWidth, kHeight);
    }
    frame.delay = delayOf(n);
    frame.disposal = 1;
    frames.push_back(std::move(frame));
    previous = std::move(pixels);
  }
  return lockvane::gifgen::WriteGif(argv[1], kWidth, kHeight, colours, frames);
}
