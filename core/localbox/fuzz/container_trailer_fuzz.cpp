// A container's last 512 bytes: unsealed with the trailer key and parsed as
// the reader does; a parsed trailer writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/keys/builtin_keys.h"
#include "core/localbox/safety_box_trailer.h"
#include "core/keys/sealed_block.h"

namespace {

void checkTrailer(const BYTE* plain) {
  SafetyBoxTrailer trailer{};
  ParseSafetyBoxTrailer(plain, &trailer);
  BYTE again[SAFETY_BOX_TRAILER_SIZE];
  SerializeSafetyBoxTrailer(trailer, again);
  if (std::memcmp(again, plain, SAFETY_BOX_TRAILER_SIZE) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BYTE block[512] = {};
  std::memcpy(block, data, size < sizeof block ? size : sizeof block);
  BYTE plain[512] = {};
  if (UnsealBlock(BUILTIN_KEY_TRAILER, block, plain)) checkTrailer(plain);
  checkTrailer(block);
  return 0;
}
