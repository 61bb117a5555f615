/*
 * Converts a PcSettingsRecord to and from its 116-byte little-endian stored form at fixed offsets.
 * Serialize and Parse visit the same fields at the same offsets, reserved bytes included. putLe
 * and getLe handle the byte order of the numeric fields.
 */
#include "core/records/pc_settings_record.h"

#include <cstring>

namespace {

// Field offsets of the stored form.
constexpr std::size_t kTag = 0;
// reserved1 is 64 bytes, boundIdentity 20 and reserved2 3, so created lands at offset 96. The
// assertion ties the end of the last field to the record size.
constexpr std::size_t kReserved1 = 8;
constexpr std::size_t kBoundIdentity = 72;
constexpr std::size_t kBoundType = 92;
constexpr std::size_t kReserved2 = 93;
constexpr std::size_t kCreated = 96;
constexpr std::size_t kFlags = 104;
constexpr std::size_t kLanguage = 108;
constexpr std::size_t kRetryLimit = 112;
constexpr std::size_t kTimeout = 114;
static_assert(kTimeout + 2 == PC_SETTINGS_RECORD_SIZE);

// Writes the low byte first: value 0x0102 with 2 bytes gives 02 01. Bytes above the requested
// count are dropped.
void putLe(BYTE* out, ULONGLONG value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

// Reverses putLe: the bytes 02 01 read back as 0x0102.
ULONGLONG getLe(const BYTE* in, std::size_t bytes) {
  ULONGLONG value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<ULONGLONG>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void SerializePcSettingsRecord(const PcSettingsRecord& record, BYTE out[PC_SETTINGS_RECORD_SIZE]) {
  std::memcpy(out + kTag, record.tag, 8);
  std::memcpy(out + kReserved1, record.reserved1, 64);
  std::memcpy(out + kBoundIdentity, record.boundIdentity, 20);
  out[kBoundType] = record.boundType;
  // Reserved bytes are written back as they were read, so a round trip loses nothing from the
  // stored form.
  std::memcpy(out + kReserved2, record.reserved2, 3);
  putLe(out + kCreated, record.created, 8);
  putLe(out + kFlags, record.flags, 4);
  putLe(out + kLanguage, record.dwLanguage, 4);
  putLe(out + kRetryLimit, record.OtpUnlockRetryLimit, 2);
  putLe(out + kTimeout, record.NormalTimeoutMinute, 2);
}

void ParsePcSettingsRecord(const BYTE in[PC_SETTINGS_RECORD_SIZE], PcSettingsRecord* record) {
  std::memcpy(record->tag, in + kTag, 8);
  std::memcpy(record->reserved1, in + kReserved1, 64);
  std::memcpy(record->boundIdentity, in + kBoundIdentity, 20);
  record->boundType = in[kBoundType];
  std::memcpy(record->reserved2, in + kReserved2, 3);
  record->created = getLe(in + kCreated, 8);
  // getLe sets no bits above the bytes it reads, so the casts keep each value whole.
  record->flags = static_cast<DWORD>(getLe(in + kFlags, 4));
  record->dwLanguage = static_cast<DWORD>(getLe(in + kLanguage, 4));
  record->OtpUnlockRetryLimit = static_cast<WORD>(getLe(in + kRetryLimit, 2));
  record->NormalTimeoutMinute = static_cast<WORD>(getLe(in + kTimeout, 2));
}
