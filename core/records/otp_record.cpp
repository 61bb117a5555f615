/*
 * Builds, stores, reads and uses the phone-unlock record: a 20-byte seed followed by a backup
 * record that escrows the token's master key. BuildOtpRecord derives both parts from a token,
 * WriteOtpRecord seals the 240 bytes into the registry under the built-in key, and ReadOtpRecord
 * unseals and parses them. ComputeOtpCodes reads the record, hex-encodes the seed and calls
 * ComputeOtpCode once per minute counter. ComputeOtpCode decodes the hex back to bytes, runs
 * HMAC-SHA1 and truncates the result to six digits.
 */
#include "core/records/otp_record.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/key_derivation.h"
#include "core/keys/sealed_registry_value.h"
#include "core/keys/secret_bytes.h"
#include "core/records/token_store.h"
#include "crypto/qmcrypt.h"
#include "platform/clock/win32_time.h"
#include "platform/win32/errors.h"

using lockvane::SecretBytes;

namespace {

// The escrow follows the seed, at offset 20.
constexpr std::size_t kEscrow = OTP_SEED_SIZE;
static_assert(kEscrow + BACKUP_RECORD_SIZE == OTP_RECORD_SIZE);
// Sizes leave out the terminating null, so only the characters enter the digests and the key
// derivation.
constexpr std::size_t kSeedStringSize = sizeof OTP_SEED_STRING - 1;
constexpr std::size_t kPassphraseSize = sizeof OTP_ESCROW_PASSPHRASE - 1;
static_assert(kSeedStringSize == 23 && kPassphraseSize == 26);

// Gives the value 0-15 of one hex digit in either case; -1 marks any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes whole pairs of digits; an odd last digit is ignored but checked.
bool decodeHex(const char* text, std::vector<BYTE>* out) {
  // Cleared first, so a failed decode leaves no bytes from an earlier call.
  out->clear();
  const std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length; ++i)
    if (hexDigit(text[i]) < 0) return false;
  // Sized once: growing as it goes would leave partial copies of a key in
  // the blocks it outgrew.
  out->reserve(length / 2);
  // Example: "ABC" passes the digit check, yields the one byte 0xAB, and drops the C.
  for (std::size_t i = 0; i + 1 < length; i += 2)
    out->push_back(static_cast<BYTE>(hexDigit(text[i]) << 4 | hexDigit(text[i + 1])));
  return true;
}

// Reads the record; false unless one with its escrow tag came back.
bool readFilledRecord(OtpRecord* record) {
  // ReadOtpRecord returns success even when the value held no tagged record and the output was
  // left alone. The caller's zeroed escrow then has no tag, so only the tag test tells a filled
  // record apart.
  return ReadOtpRecord(record) == ERROR_SUCCESS && record->escrow.hasTag();
}

}  // namespace

// The escrow member zeroes itself in its own constructor; only the seed is cleared here.
OtpRecord::OtpRecord() { std::memset(seed, 0, sizeof seed); }

// The escrow member cleanses itself in its own destructor.
OtpRecord::~OtpRecord() { OPENSSL_cleanse(seed, sizeof seed); }

void OtpRecord::wipe() {
  OPENSSL_cleanse(seed, sizeof seed);
  escrow.wipe();
}

OtpRecord OtpRecord::Parse(const BYTE* in) {
  OtpRecord r;
  std::memcpy(r.seed, in, sizeof r.seed);
  r.escrow = BackupRecord::Parse(in + kEscrow);
  return r;
}

void OtpRecord::Serialize(BYTE* out) const {
  std::memcpy(out, seed, sizeof seed);
  escrow.Serialize(out + kEscrow);
}

bool BuildOtpRecord(const TokenInfo& token, OtpRecord* out) {
  if (out == nullptr) return false;
  SecretBytes<MASTER_KEY_SIZE> master;
  if (!GetTokenMasterKey(token, master.data())) return false;

  // The seed input is the seed string's characters followed by the master key, hashed with SHA-1
  // to fill the 20-byte seed.
  SecretBytes<kSeedStringSize + MASTER_KEY_SIZE> seedInput;
  std::memcpy(seedInput.data(), OTP_SEED_STRING, kSeedStringSize);
  std::memcpy(seedInput.data() + kSeedStringSize, master.data(), MASTER_KEY_SIZE);
  if (lockvane::core::Sha1Digest(seedInput.data(), seedInput.size(), out->seed) != 0) return false;

  BackupRecord& escrow = out->escrow;
  if (lockvane::core::Sha1Digest(master.data(), MASTER_KEY_SIZE, escrow.masterKeyDigest) != 0) return false;
  // The escrow stores the SHA-1 of the master key and the master key encrypted under a key that
  // PBKDF2-HMAC-SHA1 derives from the fixed passphrase.
  SecretBytes<kPassphraseSize> passphrase;
  std::memcpy(passphrase.data(), OTP_ESCROW_PASSPHRASE, kPassphraseSize);
  SecretBytes<DERIVED_KEY_SIZE> key;
  if (!Pbkdf2HmacSha1(&HMAC_SHA1_PRF, passphrase.data(), kPassphraseSize, key.data())) return false;
  if (lockvane::core::EncryptZeroIv(key.data(), master.data(), MASTER_KEY_SIZE, escrow.wrappedMasterKey) != 0)
    return false;

  std::memcpy(escrow.tag, BACKUP_TAG, 8);
  std::memcpy(escrow.identity, token.identity, sizeof escrow.identity);
  escrow.type = token.type;
  escrow.reserved29 = 0;
  std::memset(escrow.hint, 0, sizeof escrow.hint);
  // The serial is zeroed and then receives at most 63 bytes, so it stays terminated; a token with
  // an empty serial leaves it all zero.
  std::memset(escrow.serial, 0, sizeof escrow.serial);
  std::memcpy(escrow.serial, token.recordSerial, strnlen(token.recordSerial, TOKEN_SERIAL_SIZE - 1));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The backup time is the current UTC time as a FILETIME count.
  escrow.backupTime = lockvane::clock::FileTimeValue(now);
  return true;
}

DWORD WriteOtpRecord(const OtpRecord& record) {
  SecretBytes<OTP_RECORD_SIZE> bytes;
  record.Serialize(bytes.data());
  SecretBytes<BUILTIN_KEY_SIZE> key;
  // GetLastError carries the key lookup's failure back to the caller.
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key.data())) return GetLastError();
  return WriteSealedRegistryValue(OTP_VALUE_NAME, bytes.data(), OTP_RECORD_SIZE, key.data());
}

DWORD ReadOtpRecord(OtpRecord* out) {
  SecretBytes<BUILTIN_KEY_SIZE> key;
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key.data())) return GetLastError();
  BYTE* plain = nullptr;
  DWORD length = 0;
  DWORD r = ReadSealedRegistryValue(OTP_VALUE_NAME, &plain, &length, key.data());
  if (r == ERROR_FILE_NOT_FOUND) return OTP_RECORD_MISSING;
  // Kept apart from "missing", so a refused read never passes for a fresh machine.
  if (r == ERROR_ACCESS_DENIED) return OTP_RECORD_READ_DENIED;
  if (r != ERROR_SUCCESS) return r;
  // Only a value of exactly 240 bytes whose escrow begins with the backup tag is parsed. Any other
  // value, or a null out, still returns success with nothing copied, so a null out tests only that
  // the value can be read.
  if (length == OTP_RECORD_SIZE && std::memcmp(plain + kEscrow, BACKUP_TAG, 8) == 0 && out != nullptr)
    *out = OtpRecord::Parse(plain);
  // The plaintext holds the seed and the wrapped key, so it is cleansed before release.
  OPENSSL_cleanse(plain, length);
  QMCrypt_Free(plain);
  return ERROR_SUCCESS;
}

bool BuildTokenFromOtpRecord(const OtpRecord& record, TokenInfo* out) {
  if (out == nullptr) return false;
  const BackupRecord& escrow = record.escrow;
  out->source = TOKEN_SOURCE_OTP;
  out->type = escrow.type;
  std::memcpy(out->identity, escrow.identity, sizeof out->identity);
  // The serial is zeroed and then filled with at most 63 bytes, so it stays terminated even when
  // the stored serial has no zero byte.
  std::memset(out->recordSerial, 0, sizeof out->recordSerial);
  std::memcpy(out->recordSerial, escrow.serial, escrow.serialLength());
  // The token gets the escrow passphrase as its password: its encrypted copy here and its SHA-1
  // below, matching the passphrase that wrapped the escrow's master key.
  if (lockvane::core::EncryptPasswordCopy(OTP_ESCROW_PASSPHRASE, kPassphraseSize, out->passwordCopy) != 0)
    return false;
  std::memcpy(out->hint, escrow.hint, sizeof out->hint);
  // Forcing the last hint unit to zero keeps the hint terminated, whatever the stored bytes held.
  out->hint[TOKEN_HINT_UNITS - 1] = u'\0';
  if (lockvane::core::Sha1Digest(OTP_ESCROW_PASSPHRASE, kPassphraseSize, out->passwordDigest) != 0) return false;
  std::memcpy(out->wrappedMasterKey, escrow.wrappedMasterKey, sizeof out->wrappedMasterKey);
  return true;
}

BOOL ComputeOtpCodes(DWORD* now, DWORD* previous, DWORD* next, DWORD* beforePrevious, DWORD* afterNext) {
  // outputs[i] pairs with steps[i]: now 0, previous -1, next +1, then -2 and +2.
  DWORD* outputs[] = {now, previous, next, beforePrevious, afterNext};
  const std::int64_t steps[] = {0, -1, 1, -2, 2};
  OtpRecord record;
  char* seedHex = nullptr;
  std::int32_t seedHexLength = 0;
  // Never codes from an empty seed: without a record there are none.
  if (!readFilledRecord(&record) || QMCrypt_HexEncode(record.seed, OTP_SEED_SIZE, &seedHex, &seedHexLength) != 0) {
    for (DWORD* out : outputs)
      if (out != nullptr) *out = OTP_NO_CODE;
    return FALSE;
  }
  // One reading of the clock for all five, so they are consecutive minutes.
  const std::int64_t minute = _time64(nullptr) / 60;
  BOOL ok = TRUE;
  for (std::size_t i = 0; i < 5; ++i) {
    if (outputs[i] == nullptr) continue;
    char counter[17];
    // The minute is cut to 32 bits and printed as 16 hex digits, so the high eight digits are
    // always zero. Example: minute 28,000,000 is 0x1AB3F00 and gives "0000000001AB3F00", which
    // decodes to an 8-byte big-endian counter.
    std::snprintf(counter, sizeof counter, "%016X", static_cast<unsigned>(static_cast<std::uint32_t>(minute + steps[i])));
    // ComputeOtpCode refuses to give a code without an offset pointer, so a throwaway offset is
    // passed.
    DWORD offset = 0;
    // A failed output gets OTP_NO_CODE and the loop continues, so one failure does not stop the
    // other codes.
    if (!ComputeOtpCode(seedHex, counter, &offset, outputs[i])) {
      *outputs[i] = OTP_NO_CODE;
      ok = FALSE;
    }
  }
  // The seed's hex text is cleansed before it is freed.
  OPENSSL_cleanse(seedHex, static_cast<std::size_t>(seedHexLength));
  QMCrypt_Free(seedHex);
  return ok;
}

BOOL ComputeOtpCode(const char* keyHex, const char* counterHex, DWORD* offset, DWORD* code) {
  if (keyHex == nullptr || counterHex == nullptr || (code != nullptr && offset == nullptr)) return FALSE;
  std::vector<BYTE> key, counterBytes;
  bool ok = decodeHex(keyHex, &key) && decodeHex(counterHex, &counterBytes) && counterBytes.size() <= 8;
  // The counter bytes go to the start of a zeroed 8-byte buffer, so a shorter counter is padded
  // with zeros after it: "01" becomes 01 00 00 00 00 00 00 00.
  BYTE counter[8] = {};
  BYTE mac[HMAC_SHA1_SIZE];
  if (ok) {
    std::memcpy(counter, counterBytes.data(), counterBytes.size());
    ok = HmacSha1(key.data(), static_cast<DWORD>(key.size()), counter, sizeof counter, mac) != FALSE;
  }
  // The decoded key is cleansed on both the success and failure paths.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    OPENSSL_cleanse(mac, sizeof mac);
    return FALSE;
  }
  // The low four bits of the last MAC byte pick an offset of 0 to 15. The four bytes read from
  // there end at index 18 at most, inside the 20-byte MAC.
  const DWORD at = mac[HMAC_SHA1_SIZE - 1] & 0x0F;
  if (offset != nullptr) *offset = at;
  if (code != nullptr) {
    // The top bit is masked off to give a 31-bit value. Example: bytes 92 34 56 78 give 0x12345678
    // = 305419896, and the code is its last six digits, 419896.
    const DWORD value = static_cast<DWORD>(mac[at] & 0x7F) << 24 | static_cast<DWORD>(mac[at + 1]) << 16 |
                        static_cast<DWORD>(mac[at + 2]) << 8 | mac[at + 3];
    *code = value % 1000000;
  }
  OPENSSL_cleanse(mac, sizeof mac);
  return TRUE;
}
