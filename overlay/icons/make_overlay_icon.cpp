// Draws the overlay image, a padlock on a round badge in the lower-left
// corner, and writes it as the module's icon group: one .ico of 32-bit
// images of 16 to 256 pixels, and a C++ source that places those bytes in
// the library's ".lv_icon_group" section.
//
//   make_overlay_icon <out.ico> <out.cpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 96, 128, 192, 256};
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kBadge{0x1C, 0x5D, 0x99};
constexpr Colour kRim{0xFF, 0xFF, 0xFF};
constexpr Colour kLock{0xFF, 0xFF, 0xFF};
constexpr Colour kLockShade{0xF2, 0xB1, 0x34};

// What covers a point of the badge's square, in [0,1]² with y downwards:
// -1 nothing, else an index into the palette below.
int paint(double x, double y) {
  const double dx = x - 0.5, dy = y - 0.5;
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r > 0.5) return -1;
  if (r > 0.44) return 1;  // rim
  // Lock body: a rounded rectangle.
  const double bx0 = 0.29, bx1 = 0.71, by0 = 0.45, by1 = 0.76, br = 0.06;
  if (x >= bx0 && x <= bx1 && y >= by0 && y <= by1) {
    const double cx = std::clamp(x, bx0 + br, bx1 - br), cy = std::clamp(y, by0 + br, by1 - br);
    if (std::hypot(x - cx, y - cy) <= br) {
      // Keyhole: a round head and a short slot.
      if (std::hypot(x - 0.5, y - 0.56) <= 0.05 || (std::fabs(x - 0.5) <= 0.022 && y >= 0.56 && y <= 0.67)) return 3;
      return 2;
    }
  }
  // Shackle: the upper half of a ring standing on the body.
  const double sx = x - 0.5, sy = y - 0.45;
  const double sr = std::sqrt(sx * sx + sy * sy);
  if (sy <= 0 && sr >= 0.10 && sr <= 0.16) return 2;
  if (sy > 0 && y < by0 && std::fabs(sx) >= 0.10 && std::fabs(sx) <= 0.16) return 2;
  return 0;
}

// One straight-alpha BGRA image, top row first.
std::vector<std::uint8_t> draw(int size) {
  const Colour palette[] = {kBadge, kRim, kLock, kLockShade};
  const double badge = size * 0.55;  // the badge's side, in pixels
  const double top = size - badge;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) / badge;
          const double y = (py + (sy + 0.5) / kSamples - top) / badge;
          const int what = (x < 0 || x > 1 || y < 0 || y > 1) ? -1 : paint(x, y);
          if (what < 0) continue;
          r += palette[what].r;
          g += palette[what].g;
          b += palette[what].b;
          covered += 1;
        }
      }
      if (covered == 0) continue;
      std::uint8_t* p = &pixels[(static_cast<size_t>(py) * size + px) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(b / covered));
      p[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      p[2] = static_cast<std::uint8_t>(std::lround(r / covered));
      p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return pixels;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A 32-bit device-independent bitmap as icons store it: the header with
// twice the height, the colour rows bottom-up, then the 1-bit mask rows
// (1 = transparent), each padded to four bytes.
std::vector<std::uint8_t> iconImage(int size) {
  const std::vector<std::uint8_t> pixels = draw(size);
  const int maskStride = ((size + 31) / 32) * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, size);
  put32(out, size * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (int y = size - 1; y >= 0; --y)
    out.insert(out.end(), pixels.begin() + static_cast<long>(y) * size * 4, pixels.begin() + static_cast<long>(y + 1) * size * 4);
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < size; ++x)
      if (pixels[(static_cast<size_t>(y) * size + x) * 4 + 3] == 0) row[x / 8] |= 0x80 >> (x % 8);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::uint8_t> iconFile() {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : kSizes) images.push_back(iconImage(size));
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(kSizes[i] & 0xFF));  // 256 is written as 0
    out.push_back(static_cast<std::uint8_t>(kSizes[i] & 0xFF));
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_overlay_icon <out.ico> <out.cpp>\n");
    return 2;
  }
  const std::vector<std::uint8_t> icon = iconFile();
  std::ofstream ico(argv[1], std::ios::binary);
  ico.write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
  std::ofstream source(argv[2]);
  source << "// Made by make_overlay_icon: the overlay image, the module's first icon group.\n"
            "__attribute__((used, section(\".lv_icon_group\"), aligned(4)))\n"
            "static const unsigned char kIconGroup[" << icon.size() << "] = {\n";
  for (size_t i = 0; i < icon.size(); ++i) {
    source << static_cast<unsigned>(icon[i]) << ((i + 1) % 24 == 0 ? ",\n" : ",");
  }
  source << "};\n";
  return ico.good() && source.good() ? 0 : 1;
}
