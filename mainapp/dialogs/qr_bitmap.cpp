/*
 * Builds in-memory 24-bit BMP files of QR codes with libqrencode. BuildQrBitmap encodes the text,
 * starts from a white square made by whiteBitmap, and paints each dark module as a 3 x 3 block.
 * AddQrQuietZone reads that file's width, builds a larger white square and copies each row in,
 * offset by the margin. Both copy the 40-byte info header out for callers that need the size.
 */
#include "mainapp/dialogs/qr_bitmap.h"

#include <cstring>
#include <memory>

#include <qrencode.h>

namespace lockvane::mainapp {
namespace {

constexpr int kModulePixels = 3;
constexpr std::uint8_t kDark[3] = {180, 90, 50};  // blue, green, red

void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// A 24-bit BMP, rows top first, of `pixels` x `pixels`, all white.
void whiteBitmap(std::uint32_t pixels, std::vector<std::uint8_t>* file) {
  // Rows are padded to a multiple of four bytes: 87 pixels take 261 bytes, rounded up to 264.
  const std::uint32_t stride = (3 * pixels + 3) & ~3u;
  const std::uint32_t imageSize = stride * pixels;
  const std::size_t headers = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  // Every byte starts at 255, so all pixels are white; the header bytes are then overwritten field
  // by field.
  file->assign(headers + imageSize, 255);
  std::uint8_t* f = file->data();
  f[0] = 'B';
  f[1] = 'M';
  put32(f + 2, static_cast<std::uint32_t>(headers + imageSize));
  put16(f + 6, 0);
  put16(f + 8, 0);
  put32(f + 10, static_cast<std::uint32_t>(headers));
  std::uint8_t* info = f + kBmpFileHeaderSize;
  put32(info + 0, kBmpInfoHeaderSize);
  put32(info + 4, pixels);
  // A negative height marks the rows as stored top first, so row 0 in memory is the top of the
  // picture.
  put32(info + 8, static_cast<std::uint32_t>(-static_cast<std::int32_t>(pixels)));  // rows top first
  put16(info + 12, 1);
  put16(info + 14, 24);
  put32(info + 16, 0);
  put32(info + 20, imageSize);
  // Offsets 24 to 36 hold the resolution and palette counts, all set to zero.
  for (int at = 24; at < 40; at += 4) put32(info + at, 0);
}

}  // namespace

bool AddQrQuietZone(const std::vector<std::uint8_t>& file, int modules, std::vector<std::uint8_t>* out,
                    std::uint8_t infoHeader[kBmpInfoHeaderSize]) {
  const std::size_t headers = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  if (out == nullptr || modules < 0 || file.size() < headers || file[0] != 'B' || file[1] != 'M') return false;
  const std::uint32_t pixels = get32(file.data() + kBmpFileHeaderSize + 4);
  const std::uint32_t stride = (3 * pixels + 3) & ~3u;
  // The size check keeps the row copies below from reading past a file shorter than its header
  // claims.
  if (pixels == 0 || pixels > 4096 || file.size() < headers + std::size_t{stride} * pixels) return false;
  // With 4 modules the margin is 12 pixels a side: an 87-pixel code becomes 111 pixels wide, with
  // 336 bytes a row.
  const std::uint32_t margin = static_cast<std::uint32_t>(kModulePixels * modules);
  const std::uint32_t wider = pixels + 2 * margin;
  whiteBitmap(wider, out);
  const std::uint32_t outStride = (3 * wider + 3) & ~3u;
  for (std::uint32_t y = 0; y < pixels; ++y)
    std::memcpy(out->data() + headers + std::size_t{outStride} * (y + margin) + 3 * margin,
                file.data() + headers + std::size_t{stride} * y, 3 * pixels);
  if (infoHeader != nullptr) std::memcpy(infoHeader, out->data() + kBmpFileHeaderSize, kBmpInfoHeaderSize);
  return true;
}

bool BuildQrBitmap(const char* text, int /*scale*/, std::vector<std::uint8_t>* file,
                   std::uint8_t infoHeader[kBmpInfoHeaderSize]) {
  if (text == nullptr || file == nullptr) return false;
  // Version 0 lets the library pick the smallest version; the last argument makes the encoding
  // case sensitive.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(text, 0, QR_ECLEVEL_H, QR_MODE_8, 1),
                                                      &QRcode_free);
  if (!code || code->width <= 0) return false;
  const std::uint32_t w = static_cast<std::uint32_t>(code->width);
  const std::uint32_t pixels = kModulePixels * w;
  const std::uint32_t stride = (3 * pixels + 3) & ~3u;
  const std::size_t headers = kBmpFileHeaderSize + kBmpInfoHeaderSize;
  whiteBitmap(pixels, file);
  std::uint8_t* f = file->data();
  const std::uint8_t* info = f + kBmpFileHeaderSize;

  std::uint8_t* rows = f + headers;
  for (std::uint32_t y = 0; y < w; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The low bit of each module byte marks it dark; light modules stay white from whiteBitmap.
      if ((code->data[y * w + x] & 1) == 0) continue;
      for (int dy = 0; dy < kModulePixels; ++dy) {
        std::uint8_t* row = rows + (kModulePixels * y + dy) * stride;
        for (int dx = 0; dx < kModulePixels; ++dx) std::memcpy(row + 3 * (kModulePixels * x + dx), kDark, 3);
      }
    }
  }
  if (infoHeader != nullptr) std::memcpy(infoHeader, info, kBmpInfoHeaderSize);
  return true;
}

}  // namespace lockvane::mainapp
