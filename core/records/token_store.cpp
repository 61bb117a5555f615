/*
 * Reads, rewrites and interprets the token record kept in sector 0 of a key's hidden area, working
 * through the QM_ key access API. OpenKeyAccess, or KeyAccess around it, opens a context and sets
 * the built-in hidden-area key. The search functions then select each attached drive in turn with
 * QM_SetCurrentDrive, read sector 0 and parse it with TokenRecord::Parse. Each TokenInfo built
 * here holds the password twice, as a copy encrypted under a built-in key and as a SHA-1 digest,
 * and VerifyTokenPassword checks both. Setting or changing a password decrypts the master key
 * under the current password, which is the default one for a key in factory state, and encrypts it
 * under the new one before sector 0 is written back.
 */
#include "core/records/token_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include <openssl/crypto.h>

#include "core/records/backup_record.h"
#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/key_derivation.h"
#include "core/records/pc_settings.h"
#include "core/keys/secret_bytes.h"
#include "core/system/trace_message.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

using lockvane::SecretBytes;
using lockvane::core::DecryptZeroIv;
using lockvane::core::EncryptZeroIv;
using lockvane::core::Sha1Digest;

namespace lockvane::core {

// The context is zeroed before QM_InitAPI, and QM_FreeAPI is still called on it by ~KeyAccess or
// FreeFactoryKeyContext when this returns false. False only when the built-in hidden-area key
// cannot be had.
bool OpenKeyAccess(PendlinkContext* context) {
  std::memset(context, 0, sizeof *context);
  QM_InitAPI(1, context);
  SecretBytes<BUILTIN_KEY_SIZE> accessKey;
  if (!GetBuiltInKey(BUILTIN_KEY_HIDDEN_AREA, accessKey.data())) return false;
  QM_SetupHiddenAreaKey(context, 2, accessKey.data(), static_cast<int>(accessKey.size()));
  return true;
}

// m_keySet records whether the hidden-area key was set, so attached() can refuse a context without
// it.
KeyAccess::KeyAccess() { m_keySet = OpenKeyAccess(&m_context); }

// Freed whether or not the access key was set.
KeyAccess::~KeyAccess() { QM_FreeAPI(&m_context); }

// QM_DeviceExist is only asked once the access key is set.
bool KeyAccess::attached() { return m_keySet && QM_DeviceExist(&m_context) != 0; }

// The password is cut to 32 bytes and zero-padded, so a 5-byte password becomes 5 bytes plus 27
// zeros, then encrypted as one 32-byte block with a zero IV. Returns GetLastError() when the
// built-in key is unavailable, else the cipher's result.
DWORD EncryptPasswordCopy(const char* password, std::size_t length, BYTE* out) {
  SecretBytes<32> padded;
  std::memcpy(padded.data(), password, std::min(length, padded.size()));
  SecretBytes<BUILTIN_KEY_SIZE> key;
  if (!GetBuiltInKey(BUILTIN_KEY_TOKEN_PASSWORD, key.data())) return GetLastError();
  return static_cast<DWORD>(EncryptZeroIv(key.data(), padded.data(), 32, out));
}

// out33 is cleared first, so it stays all zeros on any failure. On success only 32 bytes are
// copied, so the last byte stays NUL and the result reads as a C string.
DWORD DecryptPasswordCopy(const BYTE* copy, char* out33) {
  std::memset(out33, 0, TOKEN_PASSWORD_SIZE);
  SecretBytes<BUILTIN_KEY_SIZE> key;
  if (!GetBuiltInKey(BUILTIN_KEY_TOKEN_PASSWORD, key.data())) return GetLastError();
  SecretBytes<32> plain;
  int rc = DecryptZeroIv(key.data(), copy, 32, plain.data());
  if (rc == 0) std::memcpy(out33, plain.data(), 32);
  return static_cast<DWORD>(rc);
}

}  // namespace lockvane::core

namespace {

using lockvane::core::KeyAccess;

constexpr std::size_t kSector = PENDLINK_SECTOR_SIZE;

// Copies a serial into a 64-byte field; the field always ends in a NUL.
void copySerial(char* field, const char* serial, std::size_t length) {
  std::memset(field, 0, TOKEN_SERIAL_SIZE);
  // A 70-byte serial keeps only its first 63 bytes.
  std::memcpy(field, serial, std::min(length, TOKEN_SERIAL_SIZE - 1));
}

// The field is always cleared, so a null hint leaves an empty hint. The hint's length is measured
// up to one unit short of the field.
void copyHint(char16_t* field, const char16_t* hint) {
  std::memset(field, 0, TOKEN_HINT_UNITS * sizeof(char16_t));
  if (hint == nullptr) return;
  lockvane::text::U16CopyToField(field, TOKEN_HINT_UNITS,
                                 std::u16string_view(hint, lockvane::text::U16Length(hint, TOKEN_HINT_UNITS - 1)));
}

// Length of a password the caller hands in; above the 32-character limit
// means refused.
std::size_t boundedPasswordLength(const char* password) { return strnlen(password, TOKEN_PASSWORD_MAX + 1); }

// True for n == 0.
bool allZero(const BYTE* p, std::size_t n) {
  return std::all_of(p, p + n, [](BYTE b) { return b == 0; });
}

// Reads sector 0 of the current key; `strict` takes only a result of 1.
bool readTokenSector(PendlinkContext* context, BYTE* sector, bool strict) {
  std::memset(sector, 0, kSector);
  // Reads one sector starting at sector 0.
  BYTE rc = QM_ReadHiddenArea(context, 0, 1, sector);
  // Non-strict callers accept any nonzero result. Either way, the sector must carry the token tag.
  if (strict ? rc != 1 : rc == 0) return false;
  return HasTokenTag(sector);
}

}  // namespace

// A restored record takes the identity and serial it carried from its original key. Any other
// record takes its own identity and the serial of the context's current drive.
int BuildTokenFromRecord(const TokenRecord& record, TokenInfo* out, PendlinkContext* context) {
  if (out == nullptr) return 0;
  out->type = record.type;
  if (record.restored == 1) {
    out->source = TOKEN_SOURCE_RESTORED_KEY;
    std::memcpy(out->identity, record.carriedIdentity, TOKEN_IDENTITY_SIZE);
    copySerial(out->recordSerial, record.carriedSerial, record.carriedSerialLength());
  } else {
    out->source = TOKEN_SOURCE_KEY;
    std::memcpy(out->identity, record.identity, TOKEN_IDENTITY_SIZE);
    // Zero-initialised so strnlen stops inside the buffer even if QM_GetSerialNumber writes no
    // NUL.
    char serial[TOKEN_SERIAL_SIZE] = {};
    QM_GetSerialNumber(context, serial);
    copySerial(out->recordSerial, serial, strnlen(serial, TOKEN_SERIAL_SIZE - 1));
  }
  out->recordTime = lockvane::clock::MakeFileTime(record.passwordTime);
  const std::size_t length = record.passwordLength();
  // Only a failed password copy makes this return 0, and the fields before it are already filled.
  if (lockvane::core::EncryptPasswordCopy(record.password, length, out->passwordCopy) != 0) return 0;
  copyHint(out->hint, record.hint);
  Sha1Digest(record.password, static_cast<DWORD>(length), out->passwordDigest);
  std::memcpy(out->wrappedMasterKey, record.wrappedMasterKey, sizeof out->wrappedMasterKey);
  return 1;
}

int BuildTokenFromBackup(const BackupRecord& record, TokenInfo* out, const char* password) {
  if (out == nullptr || password == nullptr) return 0;
  out->source = TOKEN_SOURCE_BACKUP;
  out->type = record.type;
  std::memcpy(out->identity, record.identity, TOKEN_IDENTITY_SIZE);
  copySerial(out->recordSerial, record.serial, record.serialLength());
  copyHint(out->hint, record.hint);
  std::memcpy(out->wrappedMasterKey, record.wrappedMasterKey, sizeof out->wrappedMasterKey);
  // The caller's buffer is NUL-padded; read no further than its text.
  const std::size_t length = strnlen(password, TOKEN_PASSWORD_MAX);
  if (lockvane::core::EncryptPasswordCopy(password, length, out->passwordCopy) != 0) return 0;
  if (Sha1Digest(password, static_cast<DWORD>(length), out->passwordDigest) != 0) return 0;
  return 1;
}

// Walks every attached key, looking for the one whose identity matches the bound identity stored
// in the PC settings. Returns 1 on the first key whose token builds.
int FindBoundKey(TokenInfo* out, ReportedKeyList* reported, DWORD* newBackupKey) {
  DWORD flag = 0;
  int result = 0;
  // Cleared first so every early return reports 0.
  if (newBackupKey != nullptr) *newBackupKey = 0;
  {
    // KeyAccess lives in the inner block, so the context is freed before *newBackupKey is written.
    KeyAccess keys;
    if (!keys.attached()) return 0;
    PendlinkContext* context = keys.context();
    const int count = keys.count();
    for (int i = 0; i < count; ++i) {
      QM_SetCurrentDrive(context, static_cast<DWORD>(i));
      SecretBytes<kSector> sector;
      // Strict read: only a result of 1 counts.
      if (!readTokenSector(context, sector.data(), true)) continue;
      TokenRecord record = TokenRecord::Parse(sector.data());

      // Only restored generation-3 records set the flag. It ends up reflecting the last such key
      // met: a key already in `reported` resets it to 0, and a new one is appended and sets it to
      // 1. With no list, each such key sets it to 1.
      if (record.restored == 1 && record.isV3()) {
        std::array<BYTE, TOKEN_IDENTITY_SIZE> id;
        std::memcpy(id.data(), record.identity, id.size());
        flag = 1;
        if (reported != nullptr) {
          if (std::find(reported->begin(), reported->end(), id) != reported->end())
            flag = 0;
          else
            reported->push_back(id);
        }
      }
      // A key in factory state is never the bound key.
      if (record.passwordLength() == 0) continue;

      PcSettingsRecord settings{};
      // A settings read failure ends the whole search, not just this key.
      if (ReadPcSettings(&settings) != 0) break;
      // No binding yet: nothing matches, not even a key whose identity is zero.
      if (allZero(settings.boundIdentity, TOKEN_IDENTITY_SIZE)) continue;
      // The carried identity counts only for restored records that are not generation 3; the key's
      // own identity is checked for every record. Comparisons use CRYPTO_memcmp, whose time does
      // not depend on where bytes differ.
      const bool carriedMatch = record.restored == 1 && !record.isV3() &&
                                CRYPTO_memcmp(record.carriedIdentity, settings.boundIdentity, TOKEN_IDENTITY_SIZE) == 0;
      const bool ownMatch = CRYPTO_memcmp(record.identity, settings.boundIdentity, TOKEN_IDENTITY_SIZE) == 0;
      if (!carriedMatch && !ownMatch) continue;

      // The letter and device serial are set even when the build fails. The loop then goes on, so
      // out may keep fields from a failed attempt.
      result = BuildTokenFromRecord(record, out, context);
      // The drive letter is taken from the context's bytes at PENDLINK_LETTER_OFFSET.
      out->driveLetter = static_cast<char>(context->bytes[PENDLINK_LETTER_OFFSET]);
      std::memset(out->deviceSerial, 0, sizeof out->deviceSerial);
      QM_GetSerialNumber(context, out->deviceSerial);
      // Forces a NUL whatever QM_GetSerialNumber wrote.
      out->deviceSerial[TOKEN_SERIAL_SIZE - 1] = '\0';
      if (result == 1) break;
    }
  }
  if (newBackupKey != nullptr) *newBackupKey = flag;
  return result;
}

int ChangeKeyPassword(TokenInfo* token, const char* newPassword, const char16_t* newHint) {
  if (token == nullptr || newPassword == nullptr) return 0;
  // strnlen reads at most 33 characters, so a longer password yields 33 and is refused.
  const std::size_t newLength = boundedPasswordLength(newPassword);
  if (newLength > TOKEN_PASSWORD_MAX) return 0;
  KeyAccess keys;
  if (!keys.attached()) return 0;
  PendlinkContext* context = keys.context();
  const int count = keys.count();
  int result = 0;
  for (int i = 0; i < count; ++i) {
    QM_SetCurrentDrive(context, static_cast<DWORD>(i));
    SecretBytes<kSector> sector;
    // Non-strict read: any nonzero result with a token tag is accepted.
    if (!readTokenSector(context, sector.data(), false)) continue;
    TokenRecord record = TokenRecord::Parse(sector.data());
    // The key must match both the token's identity and its drive letter.
    if (CRYPTO_memcmp(record.boundIdentity(), token->identity, TOKEN_IDENTITY_SIZE) != 0 ||
        static_cast<char>(context->bytes[PENDLINK_LETTER_OFFSET]) != token->driveLetter)
      continue;

    // A key still in factory state has its master key under the default password.
    SecretBytes<TOKEN_PASSWORD_SIZE> current;
    if (record.passwordLength() == 0)
      std::memcpy(current.data(), DEFAULT_KEY_PASSWORD, sizeof DEFAULT_KEY_PASSWORD - 1);
    else
      std::memcpy(current.data(), record.password, record.passwordLength());
    SecretBytes<MASTER_KEY_SIZE> master;
    SecretBytes<MASTER_KEY_SIZE> rewrapped;
    // A key whose master key cannot be unwrapped or rewrapped is skipped, not treated as an error.
    if (!UnwrapMasterKey(current.chars(), record.wrappedMasterKey, master.data())) continue;
    if (!WrapMasterKey(newPassword, master.data(), rewrapped.data())) continue;

    std::memcpy(record.wrappedMasterKey, rewrapped.data(), MASTER_KEY_SIZE);
    std::memset(record.password, 0, sizeof record.password);
    std::memcpy(record.password, newPassword, newLength);
    copyHint(record.hint, newHint);
    record.Serialize(sector.data());  // bytes 256 to 511 stay as read
    // If sector 0 cannot be written, the search moves on to the next key.
    if (QM_WriteHiddenArea(context, 0, 1, sector.data()) == 0) continue;
    // The token is rebuilt from the updated record, so its copy and digest now hold the new
    // password.
    result = BuildTokenFromRecord(record, token, context);
    if (result == 1) {
      // Sector 1 receives the same bytes as its copy, but only after the token was rebuilt.
      QM_WriteHiddenArea(context, 1, 1, sector.data());
      break;
    }
  }
  return result;
}

// Both checks must pass. For "abc", the digest of the three bytes must equal the stored digest.
// Then "abc" followed by zeros must equal the decrypted copy over all TOKEN_PASSWORD_SIZE bytes.
bool VerifyTokenPassword(const char* typed, const TokenInfo& token) {
  if (typed == nullptr) return false;
  const std::size_t length = boundedPasswordLength(typed);
  if (length > TOKEN_PASSWORD_MAX) return false;
  BYTE digest[20];
  if (Sha1Digest(typed, static_cast<DWORD>(length), digest) != 0) return false;
  if (CRYPTO_memcmp(digest, token.passwordDigest, sizeof digest) != 0) return false;
  SecretBytes<TOKEN_PASSWORD_SIZE> copy;
  if (lockvane::core::DecryptPasswordCopy(token.passwordCopy, copy.chars()) != 0) return false;
  SecretBytes<TOKEN_PASSWORD_SIZE> padded;
  std::memcpy(padded.data(), typed, length);
  return CRYPTO_memcmp(copy.data(), padded.data(), padded.size()) == 0;
}

// The password is recovered from the encrypted copy, then used to unwrap the master key.
// UnwrapMasterKey's result is returned as is.
int GetTokenMasterKey(const TokenInfo& token, BYTE* out) {
  if (out == nullptr) return 0;
  SecretBytes<TOKEN_PASSWORD_SIZE> password;
  if (lockvane::core::DecryptPasswordCopy(token.passwordCopy, password.chars()) != 0) return 0;
  return UnwrapMasterKey(password.chars(), token.wrappedMasterKey, out);
}

// The context is heap-allocated because, on success, ownership passes to the caller. The matching
// drive is left selected for SetFirstKeyPassword and ReadTokenRecord.
bool FindFactoryKey(PendlinkContext** out) {
  if (out == nullptr) return false;
  auto* context = new (std::nothrow) PendlinkContext{};
  if (context == nullptr) return false;
  // If the access key cannot be set, no drive is searched and the context is freed below.
  if (lockvane::core::OpenKeyAccess(context)) {
    const int count = QM_GetDriveCount(context);
    for (int i = 0; i < count; ++i) {
      QM_SetCurrentDrive(context, static_cast<DWORD>(i));
      SecretBytes<kSector> sector;
      if (!readTokenSector(context, sector.data(), true)) continue;
      TokenRecord record = TokenRecord::Parse(sector.data());
      char serial[TOKEN_SERIAL_SIZE] = {};
      QM_GetSerialNumber(context, serial);
      BYTE digest[20];
      // A key counts as factory-state when its record identity equals the SHA-1 of its own serial.
      if (Sha1Digest(serial, static_cast<DWORD>(strnlen(serial, TOKEN_SERIAL_SIZE - 1)), digest) != 0) continue;
      if (CRYPTO_memcmp(digest, record.identity, sizeof digest) == 0) {
        *out = context;
        return true;
      }
    }
  }
  FreeFactoryKeyContext(context);
  return false;
}

// Accepts null, so failure paths can call it unconditionally.
void FreeFactoryKeyContext(PendlinkContext* context) {
  if (context == nullptr) return;
  QM_FreeAPI(context);
  delete context;
}

// Reads the context's current drive, as FindFactoryKey left it, and copies the leading
// TOKEN_RECORD_SIZE bytes of sector 0.
int ReadTokenRecord(PendlinkContext* context, BYTE* out) {
  if (context == nullptr || out == nullptr) return 0;
  SecretBytes<kSector> sector;
  if (!readTokenSector(context, sector.data(), true)) return 0;
  std::memcpy(out, sector.data(), TOKEN_RECORD_SIZE);
  return 1;
}

// Works on the context's current drive. Each derivation or cipher failure is traced and returns 0
// before anything is written.
int SetFirstKeyPassword(PendlinkContext* context, const char* newPassword, const char16_t* hint) {
  if (context == nullptr || newPassword == nullptr) return 0;
  const std::size_t newLength = boundedPasswordLength(newPassword);
  if (newLength > TOKEN_PASSWORD_MAX) return 0;
  SecretBytes<kSector> sector;
  if (!readTokenSector(context, sector.data(), true)) return 0;
  TokenRecord record = TokenRecord::Parse(sector.data());

  SecretBytes<TOKEN_PASSWORD_SIZE> current;
  std::size_t currentLength = record.passwordLength();
  // An empty stored password means factory state, so the default password protects the master key.
  if (currentLength == 0) {
    currentLength = sizeof DEFAULT_KEY_PASSWORD - 1;
    std::memcpy(current.data(), DEFAULT_KEY_PASSWORD, currentLength);
  } else {
    std::memcpy(current.data(), record.password, currentLength);
  }
  SecretBytes<DERIVED_KEY_SIZE> oldKey, newKey;
  SecretBytes<MASTER_KEY_SIZE> master, wrapped;
  // The old key is derived from the current password with PBKDF2-HMAC-SHA1, and the master key is
  // decrypted with it under a zero IV.
  if (!Pbkdf2HmacSha1(&HMAC_SHA1_PRF, current.data(), static_cast<DWORD>(currentLength), oldKey.data())) {
    TraceMessage("Generate Derived Key failed. (0x%08X)", GetLastError());
    return 0;
  }
  if (int rc = DecryptZeroIv(oldKey.data(), record.wrappedMasterKey, MASTER_KEY_SIZE, master.data()); rc != 0) {
    TraceMessage("Decrypt Master Key failed. (%d)", rc);
    return 0;
  }
  if (!Pbkdf2HmacSha1(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>(newPassword), static_cast<DWORD>(newLength),
                      newKey.data())) {
    TraceMessage("Generate Derived Key failed. (0x%08X)", GetLastError());
    return 0;
  }
  if (int rc = EncryptZeroIv(newKey.data(), master.data(), MASTER_KEY_SIZE, wrapped.data()); rc != 0) {
    TraceMessage("Encrypt Master Key failed. (%d)", rc);
    return 0;
  }
  std::memcpy(record.wrappedMasterKey, wrapped.data(), MASTER_KEY_SIZE);
  std::memset(record.password, 0, sizeof record.password);
  std::memcpy(record.password, newPassword, newLength);
  copyHint(record.hint, hint);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Stamps the record with the current system time.
  record.passwordTime = lockvane::clock::FileTimeValue(now);
  record.Serialize(sector.data());
  // Only sector 0 is written here.
  return QM_WriteHiddenArea(context, 0, 1, sector.data()) != 0 ? 1 : 0;
}
