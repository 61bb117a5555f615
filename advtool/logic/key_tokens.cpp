/*
 * Reads and writes the token kept in a key's hidden sectors. Sector 0 holds the token and sector 1
 * a copy of it. ListFactoryKeys opens key access, keeps only drives whose token identity is the
 * SHA-1 of the drive's serial, and hands the caller a context to release with FreeKeyListContext.
 * WriteRestoredToken and FormatKeyToken read sector 0, change fields of the parsed TokenRecord,
 * serialize it over the same sector and write it through writeBoth, which judges success by
 * reading sector 0 back.
 */
#include "advtool/logic/key_tokens.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "core/keys/block_crypto.h"
#include "core/keys/key_derivation.h"
#include "core/keys/random_bytes.h"
#include "core/keys/secret_bytes.h"
#include "core/keys/token_record.h"
#include "core/records/token_store.h"
#include "core/system/trace_message.h"

namespace lockvane::advtool {
namespace {

constexpr std::size_t kSector = 512;

bool readSector0(PendlinkContext* context, BYTE* sector) {
  // The buffer is zeroed first, so a failed read leaves zeros and not stale data; true only when
  // the read worked and the tag is present.
  std::memset(sector, 0, kSector);
  return QM_ReadHiddenArea(context, 0, 1, sector) == 1 && HasTokenTag(sector);
}

// Sector 0, then its copy in sector 1. What counts is what sector 0 holds
// afterwards, as it is what every program reads: a write that failed
// after it reached the key, or a copy that could not be made, still leaves
// the key holding the new token. 1 when it does, else 0.
int writeBoth(PendlinkContext* context, const BYTE* sector) {
  // The copy in sector 1 is attempted only after sector 0 was written.
  if (QM_WriteHiddenArea(context, 0, 1, sector) == 1 && QM_WriteHiddenArea(context, 1, 1, sector) != 1)
    TraceMessage("LV3AdvToken: the copy of the token in sector 1 could not be written");
  SecretBytes<kSector> now;
  if (QM_ReadHiddenArea(context, 0, 1, now.data()) != 1) return 0;
  // The read-back is compared in constant time against what was meant to be written.
  return CRYPTO_memcmp(now.data(), sector, kSector) == 0 ? 1 : 0;
}

}  // namespace

std::string KeySerial(PendlinkContext* context) {
  char serial[TOKEN_SERIAL_SIZE] = {};
  QM_GetSerialNumber(context, serial);
  // strnlen stops at TOKEN_SERIAL_SIZE - 1, so a serial with no terminator still gives a bounded
  // string.
  return std::string(serial, strnlen(serial, TOKEN_SERIAL_SIZE - 1));
}

int ListFactoryKeys(PendlinkContext** out, DWORD* indexes, DWORD capacity, int flag) {
  *out = nullptr;
  auto* context = new PendlinkContext{};
  int count = 0;
  if (core::OpenKeyAccess(context) && QM_DeviceExist(context) != 0) {
    const int drives = QM_GetDriveCount(context);
    // The loop stops once `capacity` indexes are filled, so later matching drives are not counted.
    for (int j = 0; j < drives && static_cast<DWORD>(count) < capacity; ++j) {
      QM_SetCurrentDrive(context, static_cast<DWORD>(j));
      SecretBytes<kSector> sector;
      if (!readSector0(context, sector.data())) continue;
      const std::string serial = KeySerial(context);
      BYTE digest[20];
      if (core::Sha1Digest(serial.data(), static_cast<DWORD>(serial.size()), digest) != 0) continue;
      TokenRecord record = TokenRecord::Parse(sector.data());
      // A token whose identity is not the digest of this drive's serial is skipped.
      if (CRYPTO_memcmp(digest, record.identity, sizeof digest) != 0) continue;
      const bool blank = record.passwordLength() == 0;
      // LIST_BLANK_KEYS keeps only tokens with no password; any other flag keeps only those with
      // one.
      if (blank != (flag == LIST_BLANK_KEYS)) continue;
      indexes[count++] = static_cast<DWORD>(j);
    }
  }
  if (count > 0)
    *out = context;
  else
    FreeKeyListContext(context);
  return count;
}

void FreeKeyListContext(PendlinkContext* context) {
  if (context == nullptr) return;
  QM_FreeAPI(context);
  // The context is wiped before it is freed.
  OPENSSL_cleanse(context, sizeof *context);
  delete context;
}

int WriteRestoredToken(PendlinkContext* context, const BackupRecord& backup, const char* password) {
  if (context == nullptr || password == nullptr) return 0;
  const std::size_t length = strnlen(password, TOKEN_PASSWORD_MAX + 1);
  // Passwords longer than TOKEN_PASSWORD_MAX are refused, since strnlen reads at most one byte
  // past that limit.
  if (length > TOKEN_PASSWORD_MAX) return 0;
  SecretBytes<kSector> sector;
  if (!readSector0(context, sector.data())) return 0;
  TokenRecord record = TokenRecord::Parse(sector.data());
  record.type = TOKEN_TYPE_KEY;
  record.restored = 1;
  std::memcpy(record.carriedIdentity, backup.identity, TOKEN_IDENTITY_SIZE);
  std::memcpy(record.hint, backup.hint, sizeof record.hint);
  // The hint's last unit is forced to 0, so it is terminated whatever the backup held.
  record.hint[TOKEN_HINT_UNITS - 1] = 0;
  std::memset(record.password, 0, sizeof record.password);
  std::memcpy(record.password, password, length);
  std::memcpy(record.wrappedMasterKey, backup.wrappedMasterKey, sizeof record.wrappedMasterKey);
  std::memcpy(record.carriedSerial, backup.serial, sizeof record.carriedSerial);
  record.Serialize(sector.data());  // the rest of the sector stays as read
  record.wipe();
  return writeBoth(context, sector.data());
}

int FormatKeyToken(PendlinkContext* context) {
  if (context == nullptr) return 0;
  SecretBytes<kSector> sector;
  if (!readSector0(context, sector.data())) return 0;
  TokenRecord record = TokenRecord::Parse(sector.data());
  // The version-4 tag is written whatever the key held, together with a fresh random master key
  // wrapped under DEFAULT_KEY_PASSWORD.
  std::memcpy(record.tag, TOKEN_TAG_V4, 8);
  record.restored = 0;
  std::memset(record.carriedIdentity, 0, sizeof record.carriedIdentity);
  std::memset(record.hint, 0, sizeof record.hint);
  std::memset(record.password, 0, sizeof record.password);
  std::memset(record.carriedSerial, 0, sizeof record.carriedSerial);
  SecretBytes<MASTER_KEY_SIZE> master;
  SecretBytes<MASTER_KEY_SIZE> wrapped;
  if (!RandomBytes(master.data(), master.size())) return 0;
  if (!WrapMasterKey(DEFAULT_KEY_PASSWORD, master.data(), wrapped.data())) return 0;
  std::memcpy(record.wrappedMasterKey, wrapped.data(), MASTER_KEY_SIZE);
  record.Serialize(sector.data());
  record.wipe();
  return writeBoth(context, sector.data());
}

int TokenGeneration(PendlinkContext* context) {
  SecretBytes<kSector> sector;
  if (!readSector0(context, sector.data())) return 0;
  // 4 when sector 0 starts with the version-4 tag, 3 for any other tagged sector, and 0 when the
  // sector cannot be read or has no tag.
  return std::memcmp(sector.data(), TOKEN_TAG_V4, 8) == 0 ? 4 : 3;
}

}  // namespace lockvane::advtool
