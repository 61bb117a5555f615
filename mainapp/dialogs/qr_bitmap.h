#pragma once
// A QR code as a 24-bit BMP file in memory: each module 3 x 3 pixels, dark
// modules RGB(50, 90, 180) on white, rows top first (negative height), no
// quiet zone beyond the symbol's own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lockvane::mainapp {

constexpr std::size_t kBmpFileHeaderSize = 14;
constexpr std::size_t kBmpInfoHeaderSize = 40;

// Encodes `text` (8-bit mode, error correction H, the smallest version that
// holds it) and builds the whole BMP file into `file`; `infoHeader` gets a
// copy of its 40-byte info header. `scale` is not used: a module is always
// 3 pixels. False when the text cannot be encoded.
bool BuildQrBitmap(const char* text, int scale, std::vector<std::uint8_t>* file,
                   std::uint8_t infoHeader[kBmpInfoHeaderSize]);

// The light margin a reader needs around a code on screen: 4 modules.
constexpr int kQrQuietModules = 4;

// The bitmap of BuildQrBitmap with `modules` white modules added on every
// side, as a new BMP file of the same layout; `infoHeader` gets its info
// header. False when `file` is not such a bitmap.
bool AddQrQuietZone(const std::vector<std::uint8_t>& file, int modules, std::vector<std::uint8_t>* out,
                    std::uint8_t infoHeader[kBmpInfoHeaderSize]);

}  // namespace lockvane::mainapp
