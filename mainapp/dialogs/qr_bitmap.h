#pragma once
// A QR code of a text as a whole 24-bit BMP file in memory: black modules on
// white with a four-module quiet zone, `scale` pixels a module. Empty when
// the text cannot be encoded.
#include <cstdint>
#include <string>
#include <vector>

namespace lockvane::mainapp {

std::vector<std::uint8_t> BuildQrBmp(const std::string& text, int scale, int* width, int* height);

}  // namespace lockvane::mainapp
