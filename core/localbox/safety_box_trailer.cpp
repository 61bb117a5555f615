/*
 * Converts SafetyBoxTrailer to and from its 152-byte little-endian layout field by field at fixed
 * offsets, so the bytes do not depend on struct padding or host byte order. The offsets tile all
 * 152 bytes with no gap, so parsing any block and serializing it again gives the same bytes.
 */
#include "core/localbox/safety_box_trailer.h"

#include <cstring>

namespace {

constexpr std::size_t kTag = 0;
constexpr std::size_t kIdentity = 8;
constexpr std::size_t kDriveKind = 28;
constexpr std::size_t kHint = 32;
constexpr std::size_t kDigest = 98;
constexpr std::size_t kWrappedKey = 118;
constexpr std::size_t kPreferredLetter = 150;
constexpr std::size_t kAutoMount = 151;
static_assert(kAutoMount + 1 == SAFETY_BOX_TRAILER_SIZE);
// 33 UTF-16 units at two bytes each fill exactly the 66 bytes before the digest.
static_assert(kDigest - kHint == 66);

}  // namespace

void SerializeSafetyBoxTrailer(const SafetyBoxTrailer& trailer, BYTE out[SAFETY_BOX_TRAILER_SIZE]) {
  std::memcpy(out + kTag, trailer.tag, 8);
  std::memcpy(out + kIdentity, trailer.tokenIdentity, 20);
  // Low byte first: driveKind 2 is written as 02 00 00 00.
  for (std::size_t i = 0; i < 4; ++i) out[kDriveKind + i] = static_cast<BYTE>(trailer.driveKind >> (8 * i));
  for (std::size_t i = 0; i < 33; ++i) {
    out[kHint + 2 * i] = static_cast<BYTE>(trailer.hint[i] & 0xFF);
    out[kHint + 2 * i + 1] = static_cast<BYTE>(trailer.hint[i] >> 8);
  }
  std::memcpy(out + kDigest, trailer.masterKeyDigest, 20);
  std::memcpy(out + kWrappedKey, trailer.wrappedMasterKey, 32);
  out[kPreferredLetter] = trailer.preferredLetter;
  out[kAutoMount] = trailer.autoMount;
}

void ParseSafetyBoxTrailer(const BYTE in[SAFETY_BOX_TRAILER_SIZE], SafetyBoxTrailer* trailer) {
  std::memcpy(trailer->tag, in + kTag, 8);
  std::memcpy(trailer->tokenIdentity, in + kIdentity, 20);
  trailer->driveKind = 0;
  for (std::size_t i = 0; i < 4; ++i) trailer->driveKind |= static_cast<DWORD>(in[kDriveKind + i]) << (8 * i);
  for (std::size_t i = 0; i < 33; ++i)
    trailer->hint[i] = static_cast<char16_t>(in[kHint + 2 * i] | (in[kHint + 2 * i + 1] << 8));
  std::memcpy(trailer->masterKeyDigest, in + kDigest, 20);
  std::memcpy(trailer->wrappedMasterKey, in + kWrappedKey, 32);
  trailer->preferredLetter = in[kPreferredLetter];
  trailer->autoMount = in[kAutoMount];
}
