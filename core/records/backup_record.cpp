/*
 * Converts a BackupRecord between its 220-byte stored form and its fields at fixed offsets. Parse
 * fills a fresh, zeroed record from a buffer, and Serialize writes each field back at the offset
 * Parse read it from. A record is zeroed when built and cleansed when wiped or destroyed.
 */
#include "core/records/backup_record.h"

#include <cstring>

#include <openssl/crypto.h>

#include "core/keys/byte_order.h"

namespace {

using namespace lockvane::core;

// The gaps between offsets give the field sizes: identity 20 bytes, hint 66 bytes (33 UTF-16
// units, by the first assertion), serial 64 and time 8.
constexpr std::size_t kTag = 0;
constexpr std::size_t kIdentity = 8;
constexpr std::size_t kType = 28;
constexpr std::size_t kReserved29 = 29;
constexpr std::size_t kHint = 30;
constexpr std::size_t kDigest = 96;
constexpr std::size_t kWrapped = 116;
constexpr std::size_t kSerial = 148;
constexpr std::size_t kTime = 212;
// These tie the offsets to the header's sizes. If an array size changes and shifts the layout, the
// build fails instead of fields landing in the wrong place.
static_assert(kHint + 2 * TOKEN_HINT_UNITS == kDigest);
static_assert(kWrapped + 32 == kSerial);
static_assert(kSerial + TOKEN_SERIAL_SIZE == kTime);
static_assert(kTime + 8 == BACKUP_RECORD_SIZE);

}  // namespace

// Zeroing the whole object leaves the tag empty, so hasTag is false until a tag is copied or
// parsed in.
BackupRecord::BackupRecord() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

BackupRecord::~BackupRecord() { wipe(); }

// OPENSSL_cleanse is used so the clearing of key material is not optimized away.
void BackupRecord::wipe() { OPENSSL_cleanse(static_cast<void*>(this), sizeof *this); }

BackupRecord BackupRecord::Parse(const BYTE* in) {
  BackupRecord r;
  std::memcpy(r.tag, in + kTag, sizeof r.tag);
  std::memcpy(r.identity, in + kIdentity, sizeof r.identity);
  r.type = in[kType];
  r.reserved29 = in[kReserved29];
  GetUtf16(in + kHint, r.hint, TOKEN_HINT_UNITS);
  std::memcpy(r.masterKeyDigest, in + kDigest, sizeof r.masterKeyDigest);
  std::memcpy(r.wrappedMasterKey, in + kWrapped, sizeof r.wrappedMasterKey);
  std::memcpy(r.serial, in + kSerial, sizeof r.serial);
  // The FILETIME count is stored little-endian.
  r.backupTime = GetLe64(in + kTime);
  return r;
}

void BackupRecord::Serialize(BYTE* out) const {
  std::memcpy(out + kTag, tag, sizeof tag);
  std::memcpy(out + kIdentity, identity, sizeof identity);
  out[kType] = type;
  out[kReserved29] = reserved29;
  PutUtf16(out + kHint, hint, TOKEN_HINT_UNITS);
  std::memcpy(out + kDigest, masterKeyDigest, sizeof masterKeyDigest);
  std::memcpy(out + kWrapped, wrappedMasterKey, sizeof wrappedMasterKey);
  std::memcpy(out + kSerial, serial, sizeof serial);
  PutLe64(out + kTime, backupTime);
}

// Only the eight tag characters are compared; the stored tag has no terminator.
bool BackupRecord::hasTag() const { return std::memcmp(tag, BACKUP_TAG, 8) == 0; }

// Capped at TOKEN_SERIAL_SIZE - 1, which is 63. A serial with no zero byte still yields at most
// 63, so copying that many into a zeroed buffer keeps a terminator.
std::size_t BackupRecord::serialLength() const { return strnlen(serial, TOKEN_SERIAL_SIZE - 1); }
