#pragma once
// What the volume library's probe writes: byte i of a write made with `seed`.
// No two sectors of one write, nor two writes, look alike.
#include <cstddef>
#include <cstdint>

namespace lockvane::vdiskdriver {

inline std::uint8_t ProbeByte(unsigned seed, std::size_t i) {
  return static_cast<std::uint8_t>(seed * 151 + i * 7 + (i >> 9) * 29);
}

}  // namespace lockvane::vdiskdriver
