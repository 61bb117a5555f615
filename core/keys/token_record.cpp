/*
 * Converts the 256-byte token between its byte form and a TokenRecord, one field at a time at
 * fixed offsets, and answers questions about a parsed record: its tag version and the lengths of
 * its strings, each kept within its field. Parse copies every field without validation, so callers
 * test the sector with HasTokenTag first. Serialize writes the same offsets back. A record zeroes
 * itself when built and cleanses itself on wipe or destruction, so its password and wrapped key do
 * not stay behind in freed memory.
 */
#include "core/keys/token_record.h"

#include <cstring>

#include <openssl/crypto.h>

#include "core/keys/byte_order.h"
#include "platform/text/utf16.h"

namespace {

using namespace lockvane::core;

// Offsets into the 256-byte token. Each field starts where the one before it ends: for example,
// the 20-byte identity at 8 runs up to the type byte at 28.
constexpr std::size_t kTag = 0;
constexpr std::size_t kIdentity = 8;
constexpr std::size_t kType = 28;
constexpr std::size_t kRestored = 29;
constexpr std::size_t kCarriedIdentity = 30;
constexpr std::size_t kReserved50 = 50;
constexpr std::size_t kTime = 52;
constexpr std::size_t kHint = 60;
constexpr std::size_t kPassword = 126;
constexpr std::size_t kWrapped = 159;
constexpr std::size_t kCarriedSerial = 191;
constexpr std::size_t kReserved255 = 255;
// These checks pin the layout. The hint's 33 UTF-16 units take 66 bytes (60 + 66 = 126), the
// 33-byte password ends at 159, and the 64-byte serial ends at 255. The last reserved byte closes
// the 256, so a changed size constant stops the build instead of silently shifting later fields.
static_assert(kHint + 2 * TOKEN_HINT_UNITS == kPassword);
static_assert(kPassword + TOKEN_PASSWORD_SIZE == kWrapped);
static_assert(kCarriedSerial + TOKEN_SERIAL_SIZE == kReserved255);
static_assert(kReserved255 + 1 == TOKEN_RECORD_SIZE);

}  // namespace

// Zeroes the whole object, padding included, so Serialize on a default record writes zero to every
// field.
TokenRecord::TokenRecord() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

TokenRecord::~TokenRecord() { wipe(); }

// OPENSSL_cleanse is used so the zeroing of the password and wrapped key cannot be dropped as a
// dead store.
void TokenRecord::wipe() { OPENSSL_cleanse(static_cast<void*>(this), sizeof *this); }

TokenRecord TokenRecord::Parse(const BYTE* in) {
  TokenRecord r;
  std::memcpy(r.tag, in + kTag, sizeof r.tag);
  std::memcpy(r.identity, in + kIdentity, sizeof r.identity);
  r.type = in[kType];
  r.restored = in[kRestored];
  std::memcpy(r.carriedIdentity, in + kCarriedIdentity, sizeof r.carriedIdentity);
  std::memcpy(r.reserved50, in + kReserved50, sizeof r.reserved50);
  // The time is read as little-endian at wire offset 52. A 64-bit member need not sit at that
  // offset in memory, which is one reason the fields are copied one by one.
  r.passwordTime = GetLe64(in + kTime);
  GetUtf16(in + kHint, r.hint, TOKEN_HINT_UNITS);
  std::memcpy(r.password, in + kPassword, sizeof r.password);
  std::memcpy(r.wrappedMasterKey, in + kWrapped, sizeof r.wrappedMasterKey);
  std::memcpy(r.carriedSerial, in + kCarriedSerial, sizeof r.carriedSerial);
  r.reserved255 = in[kReserved255];
  return r;
}

void TokenRecord::Serialize(BYTE* out) const {
  std::memcpy(out + kTag, tag, sizeof tag);
  std::memcpy(out + kIdentity, identity, sizeof identity);
  out[kType] = type;
  out[kRestored] = restored;
  std::memcpy(out + kCarriedIdentity, carriedIdentity, sizeof carriedIdentity);
  std::memcpy(out + kReserved50, reserved50, sizeof reserved50);
  PutLe64(out + kTime, passwordTime);
  PutUtf16(out + kHint, hint, TOKEN_HINT_UNITS);
  std::memcpy(out + kPassword, password, sizeof password);
  std::memcpy(out + kWrapped, wrappedMasterKey, sizeof wrappedMasterKey);
  std::memcpy(out + kCarriedSerial, carriedSerial, sizeof carriedSerial);
  out[kReserved255] = reserved255;
}

bool TokenRecord::isV3() const { return std::memcmp(tag, TOKEN_TAG_V3, 8) == 0; }

// Bounded at 32 of the 33 bytes. A full field with no NUL gives 32 and never reads past the field.
std::size_t TokenRecord::passwordLength() const { return strnlen(password, TOKEN_PASSWORD_MAX); }

// Bounded at 63 of 64 bytes, so a serial with no NUL counts as 63 long.
std::size_t TokenRecord::carriedSerialLength() const { return strnlen(carriedSerial, TOKEN_SERIAL_SIZE - 1); }

std::size_t TokenRecord::hintLength() const { return lockvane::text::U16Length(hint, TOKEN_HINT_UNITS - 1); }

// Only the first 8 bytes are compared; either tag version passes, and nothing after the tag is
// checked.
bool HasTokenTag(const BYTE* sector) {
  return std::memcmp(sector, TOKEN_TAG_V4, 8) == 0 || std::memcmp(sector, TOKEN_TAG_V3, 8) == 0;
}
