// The QR bitmap: its BMP header and pixel layout, and zbarimg reading the
// text back from it.
#include "mainapp/dialogs/qr_bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

// This reads a little-endian 32-bit header field at offset `at`. The top byte is widened first so
// a byte of 128 or more shifted by 24 can't overflow int.
std::uint32_t get32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24);
}

// The text zbarimg reads from the bitmap, given a quiet zone of white around
// it (a reader needs one; the bitmap has none of its own).
std::string decode(const std::vector<std::uint8_t>& bmp, const std::filesystem::path& folder) {
  // Width sits at offset 18 and height at 22. Height is stored negative for a top-down bitmap, so
  // negating it gives the row count.
  const int width = static_cast<int>(get32(bmp, 18));
  const int height = -static_cast<std::int32_t>(get32(bmp, 22));
  // BMP rows pad to a multiple of 4 bytes: 63 pixels need 189 bytes, rounded up to 192.
  const std::uint32_t stride = (3 * width + 3) & ~3u;
  const int margin = 24;
  const std::filesystem::path image = folder / "qr.pgm";
  std::ofstream out(image, std::ios::binary);
  // This writes a binary PGM header with the image grown by 24 white pixels on every side, and a
  // maximum grey of 255.
  out << "P5\n" << width + 2 * margin << " " << height + 2 * margin << "\n255\n";
  for (int y = -margin; y < height + margin; ++y) {
    for (int x = -margin; x < width + margin; ++x) {
      unsigned char grey = 255;
      // Only the first byte of each pixel is read. 255 stays white and any other value turns
      // black, so the dark colour becomes black.
      if (y >= 0 && y < height && x >= 0 && x < width) grey = bmp[54 + y * stride + 3 * x] == 255 ? 255 : 0;
      out.put(static_cast<char>(grey));
    }
  }
  out.close();
  FILE* pipe = popen(("zbarimg --raw -q " + image.string() + " 2>/dev/null").c_str(), "r");
  // If popen fails, a marker string comes back that can never equal a payload plus newline, so the
  // test fails instead of crashing.
  if (pipe == nullptr) return "(no zbarimg)";
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// At scale 1 each of the 21 modules is 3 pixels, giving 63. The frame adds 12 pixels a side, for
// 87 pixels in all.
TEST(QrBitmap, TheQuietZoneFramesTheSymbolInWhite) {
  std::vector<std::uint8_t> bmp;
  std::uint8_t info[kBmpInfoHeaderSize];
  ASSERT_TRUE(BuildQrBitmap("abc", 1, &bmp, info));  // 21 modules, 63 pixels
  std::vector<std::uint8_t> framed;
  ASSERT_TRUE(AddQrQuietZone(bmp, kQrQuietModules, &framed, info));
  const std::uint32_t pixels = 63 + 2 * 12;
  // 87 pixels take 261 bytes a row, padded to 264.
  const std::uint32_t stride = (3 * pixels + 3) & ~3u;
  EXPECT_EQ(get32(framed, 18), pixels);
  EXPECT_EQ(get32(framed, 22), static_cast<std::uint32_t>(-static_cast<std::int32_t>(pixels)));
  EXPECT_EQ(framed.size(), 54 + std::size_t{stride} * pixels);
  // AddQrQuietZone rewrites info, which must now match the framed bitmap's header.
  EXPECT_EQ(std::memcmp(info, framed.data() + 14, kBmpInfoHeaderSize), 0);
  for (std::uint32_t y = 0; y < pixels; ++y) {
    for (std::uint32_t x = 0; x < pixels; ++x) {
      const std::uint8_t* at = framed.data() + 54 + y * stride + 3 * x;
      const bool inside = y >= 12 && y < 12 + 63 && x >= 12 && x < 12 + 63;
      // 192 is the stride of the unframed 63-pixel bitmap, so inside pixels are compared with
      // their source at offset 12, 12.
      const std::uint8_t* was = inside ? bmp.data() + 54 + (y - 12) * 192 + 3 * (x - 12) : nullptr;
      ASSERT_EQ(std::memcmp(at, inside ? was : reinterpret_cast<const std::uint8_t*>("\xff\xff\xff"), 3), 0)
          << x << "," << y;
    }
  }
  // A 20-byte buffer is shorter than the 54-byte header, so framing is refused.
  EXPECT_FALSE(AddQrQuietZone(std::vector<std::uint8_t>(20, 0), kQrQuietModules, &framed, info));
}

TEST(QrBitmap, HeaderStrideAndSizeFollowTheSymbolWidth) {
  struct Case {
    const char* text;
    std::uint32_t pixels;
    std::uint32_t stride;
  } cases[] = {
      {"abc", 63, 192},           // 21 modules: 189 bytes a row, rounded up
      {"0123456789ab", 75, 228},  // 25 modules: 225 rounded up
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bmp;
    std::uint8_t info[kBmpInfoHeaderSize];
    ASSERT_TRUE(BuildQrBitmap(c.text, 1, &bmp, info)) << c.text;
    const std::uint32_t imageSize = c.stride * c.pixels;
    ASSERT_EQ(bmp.size(), 54 + imageSize);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(get32(bmp, 2), 54 + imageSize);
    EXPECT_EQ(get32(bmp, 6), 0u);
    EXPECT_EQ(get32(bmp, 10), 54u);
    EXPECT_EQ(get32(bmp, 14), 40u);
    EXPECT_EQ(get32(bmp, 18), c.pixels);
    EXPECT_EQ(static_cast<std::int32_t>(get32(bmp, 22)), -static_cast<std::int32_t>(c.pixels));
    // These are planes 1, 24 bits per pixel and compression 0, then the image size. The four
    // fields from offset 38 to 53 are all zero.
    EXPECT_EQ(bmp[26] | (bmp[27] << 8), 1);
    EXPECT_EQ(bmp[28] | (bmp[29] << 8), 24);
    EXPECT_EQ(get32(bmp, 30), 0u);
    EXPECT_EQ(get32(bmp, 34), imageSize);
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(get32(bmp, at), 0u);
    EXPECT_EQ(0, std::memcmp(info, bmp.data() + 14, 40));
    // The top-left finder pattern is dark: its first module, 3 x 3 pixels
    // of blue 180, green 90, red 50; the row padding stays white.
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const std::size_t at = 54 + y * c.stride + 3 * x;
        EXPECT_EQ(bmp[at], 180);
        EXPECT_EQ(bmp[at + 1], 90);
        EXPECT_EQ(bmp[at + 2], 50);
      }
    }
    // Only the first row's padding is checked here. The loop below covers the padding in every
    // row, along with the pixels.
    for (std::uint32_t p = 3 * c.pixels; p < c.stride; ++p) EXPECT_EQ(bmp[54 + p], 255);
    // Every byte is one of the two colours' bytes.
    for (std::size_t at = 54; at < bmp.size(); ++at) {
      const std::uint8_t b = bmp[at];
      EXPECT_TRUE(b == 255 || b == 180 || b == 90 || b == 50) << at;
    }
  }
}

TEST(QrBitmap, ZbarimgReadsThePayloadBack) {
  lockvane::testing::TempFolder folder;
  // A binding payload: "$" and 88 base64 characters in two lines.
  const std::string payload = "$" + std::string(64, 'A') + "\n" + std::string(22, 'z') + "==\n";
  const std::string others[] = {payload, "$", "https://example.invalid/app?x=1"};
  for (const std::string& text : others) {
    std::vector<std::uint8_t> bmp;
    std::uint8_t info[kBmpInfoHeaderSize];
    ASSERT_TRUE(BuildQrBitmap(text.c_str(), 1, &bmp, info));
    // The expected text gains a newline, which zbarimg prints after each decoded result.
    EXPECT_EQ(decode(bmp, folder.path()), text + "\n");
  }
}

}  // namespace
}  // namespace lockvane::mainapp
