#include "mainapp/dialogs/qr_bitmap.h"

#include <qrencode.h>

namespace lockvane::mainapp {

namespace {

void put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildQrBmp(const std::string& text, int scale, int* width, int* height) {
  *width = *height = 0;
  if (text.empty() || scale < 1) return {};
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (code == nullptr) return {};
  const int quiet = 4;
  const int modules = code->width + 2 * quiet;
  const int side = modules * scale;
  const int stride = (side * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride) * side;
  out.reserve(54 + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  put(out, 54 + pixelBytes, 4);
  put(out, 0, 4);
  put(out, 54, 4);
  put(out, 40, 4);
  put(out, static_cast<std::uint32_t>(side), 4);
  put(out, static_cast<std::uint32_t>(side), 4);  // bottom-up rows
  put(out, 1, 2);
  put(out, 24, 2);
  put(out, 0, 4);
  put(out, pixelBytes, 4);
  put(out, 2835, 4);
  put(out, 2835, 4);
  put(out, 0, 4);
  put(out, 0, 4);
  for (int row = side - 1; row >= 0; --row) {
    const int my = row / scale - quiet;
    for (int column = 0; column < side; ++column) {
      const int mx = column / scale - quiet;
      const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                        (code->data[my * code->width + mx] & 1) != 0;
      const std::uint8_t v = dark ? 0 : 255;
      out.insert(out.end(), {v, v, v});
    }
    for (int pad = side * 3; pad < stride; ++pad) out.push_back(0);
  }
  QRcode_free(code);
  *width = *height = side;
  return out;
}

}  // namespace lockvane::mainapp
