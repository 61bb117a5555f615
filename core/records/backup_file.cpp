/*
 * Turns a master-key backup into a 512-byte file sealed under BUILTIN_KEY_SEAL and reads such
 * files back. A BackupRecord is filled either from an unlocked TokenInfo or straight from sector 0
 * of a key's hidden area, then serialized into SecretBytes and sealed. The writers put the sealed
 * block at an exact path, new or replacing, or under today's first free numbered name in a folder.
 * A non-null Account makes a writer or reader act with that person's rights through
 * lockvane::asuser. readBackup unseals a file and checks its tag, and VerifyBackupPassword tests a
 * password against the record's master-key digest.
 */
#include "core/records/backup_file.h"

#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

#include <openssl/crypto.h>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/key_derivation.h"
#include "core/keys/sealed_block.h"
#include "core/keys/secret_bytes.h"
#include "core/records/token_store.h"
#include "core/system/trace_message.h"
#include "core/system/volume_services.h"
#include "platform/asuser/as_user.h"
#include "platform/files/whole_file.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

using lockvane::SecretBytes;
using lockvane::asuser::Account;

namespace {

// The longest run of "(n)" names tried before giving up.
constexpr int kMaxNumberedNames = 9999;
// A backup holds the wrapped master key: for its owner only.
constexpr unsigned kBackupFileMode = 0600;

// Converts a Windows-form path to the host path; a null or empty path fails before any conversion.
bool hostPath(const char16_t* path, std::filesystem::path* out) {
  if (path == nullptr || *path == u'\0') return false;
  std::string host;
  if (!lockvane::core::ToHostPath(path, &host)) return false;
  *out = host;
  return true;
}

void copyHint(char16_t* field, const char16_t* hint) {
  // The whole field is zeroed first, so no earlier bytes survive and a null hint leaves it empty.
  std::memset(field, 0, TOKEN_HINT_UNITS * sizeof(char16_t));
  if (hint == nullptr) return;
  // The length is capped at TOKEN_HINT_UNITS - 1 units, so a hint as long as the field or longer
  // is cut.
  lockvane::text::U16CopyToField(field, TOKEN_HINT_UNITS,
                                 std::u16string_view(hint, lockvane::text::U16Length(hint, TOKEN_HINT_UNITS - 1)));
}

// Current UTC time as one 64-bit FILETIME count, stored as the record's backupTime.
ULONGLONG nowFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return lockvane::clock::FileTimeValue(now);
}

// The sealed file content of a token's backup.
bool sealTokenBackup(const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword, const char* backupPassword,
                     BYTE* sealed) {
  // The master key and its SHA-1 come first; that digest is what VerifyBackupPassword compares
  // against, whichever password wraps the key.
  BackupRecord record;
  record.backupTime = nowFileTime();
  SecretBytes<MASTER_KEY_SIZE> master;
  if (!GetTokenMasterKey(token, master.data())) return false;
  if (lockvane::core::Sha1Digest(master.data(), MASTER_KEY_SIZE, record.masterKeyDigest) != 0) return false;
  if (useOwnPassword) {
    // The token's own wrap is copied unchanged, so the backup opens with the token's password.
    std::memcpy(record.wrappedMasterKey, token.wrappedMasterKey, sizeof record.wrappedMasterKey);
  } else {
    // strnlen limited to one past TOKEN_PASSWORD_MAX reports any longer password as
    // TOKEN_PASSWORD_MAX + 1 without reading further, and such a password is refused.
    if (backupPassword == nullptr || strnlen(backupPassword, TOKEN_PASSWORD_MAX + 1) > TOKEN_PASSWORD_MAX)
      return false;
    if (!WrapMasterKey(backupPassword, master.data(), record.wrappedMasterKey)) return false;
  }
  std::memcpy(record.tag, BACKUP_TAG, 8);
  std::memcpy(record.identity, token.identity, sizeof record.identity);
  // A token whose type is 0 is recorded as TOKEN_TYPE_KEY.
  record.type = token.type != 0 ? token.type : TOKEN_TYPE_KEY;
  copyHint(record.hint, hint);
  // The serial depends on where the token came from: a key gives its device serial, a restored key
  // its record serial, and any other source none, so the field keeps what BackupRecord set.
  const char* serial = token.source == TOKEN_SOURCE_KEY            ? token.deviceSerial
                       : token.source == TOKEN_SOURCE_RESTORED_KEY ? token.recordSerial
                                                                   : nullptr;
  // At most TOKEN_SERIAL_SIZE - 1 bytes are copied, even from a serial with no terminator.
  if (serial != nullptr) std::memcpy(record.serial, serial, strnlen(serial, TOKEN_SERIAL_SIZE - 1));
  SecretBytes<BACKUP_RECORD_SIZE> bytes;
  record.Serialize(bytes.data());
  // SealBlock reports success as 1; the plain record exists only in SecretBytes.
  return SealBlock(BUILTIN_KEY_SEAL, bytes.data(), BACKUP_RECORD_SIZE, sealed) == 1;
}

// The sealed file content of the context's current key; its serial too.
bool sealKeyBackup(PendlinkContext* context, BYTE* sealed, std::string* keySerial) {
  if (context == nullptr) return false;
  BackupRecord record;
  record.backupTime = nowFileTime();
  SecretBytes<PENDLINK_SECTOR_SIZE> sector;
  // Sector 0 of the hidden area must hold a token record; a failed read or a missing tag ends the
  // backup.
  if (QM_ReadHiddenArea(context, 0, 1, sector.data()) == 0 || !HasTokenTag(sector.data())) return false;
  TokenRecord token = TokenRecord::Parse(sector.data());
  char serial[TOKEN_SERIAL_SIZE] = {};
  QM_GetSerialNumber(context, serial);
  // The last byte is forced to zero, so the serial is a terminated string however
  // QM_GetSerialNumber filled it.
  serial[TOKEN_SERIAL_SIZE - 1] = '\0';
  if (keySerial != nullptr) *keySerial = serial;

  std::memcpy(record.tag, BACKUP_TAG, 8);
  // A restored key carries the identity and serial it was restored with, and those go into the
  // backup; otherwise the key's own identity and device serial do.
  if (token.restored == 1) {
    std::memcpy(record.identity, token.carriedIdentity, sizeof record.identity);
    std::memcpy(record.serial, token.carriedSerial, token.carriedSerialLength());
  } else {
    std::memcpy(record.identity, token.identity, sizeof record.identity);
    std::memcpy(record.serial, serial, strnlen(serial, TOKEN_SERIAL_SIZE - 1));
  }
  record.type = token.type;
  std::memcpy(record.hint, token.hint, sizeof record.hint);
  std::memcpy(record.wrappedMasterKey, token.wrappedMasterKey, sizeof record.wrappedMasterKey);

  // A key still in factory state has its master key under the default password.
  SecretBytes<TOKEN_PASSWORD_SIZE> password;
  // The factory case copies DEFAULT_KEY_PASSWORD without its terminator, hence sizeof minus 1.
  if (token.passwordLength() == 0)
    std::memcpy(password.data(), DEFAULT_KEY_PASSWORD, sizeof DEFAULT_KEY_PASSWORD - 1);
  else
    std::memcpy(password.data(), token.password, token.passwordLength());
  SecretBytes<MASTER_KEY_SIZE> master;
  // The unwrapped key serves only its digest, since the record keeps the key's existing wrap; if
  // the stored password does not unwrap it, no backup is written.
  if (!UnwrapMasterKey(password.chars(), token.wrappedMasterKey, master.data())) return false;
  if (lockvane::core::Sha1Digest(master.data(), MASTER_KEY_SIZE, record.masterKeyDigest) != 0) return false;
  SecretBytes<BACKUP_RECORD_SIZE> bytes;
  record.Serialize(bytes.data());
  return SealBlock(BUILTIN_KEY_SEAL, bytes.data(), BACKUP_RECORD_SIZE, sealed) == 1;
}

// Maps asuser results to Win32 errors: links and non-regular files count as access denied, and
// kFailed or any unlisted value falls through to ERROR_WRITE_FAULT.
DWORD errorOf(lockvane::asuser::Result result) {
  using lockvane::asuser::Result;
  switch (result) {
    case Result::kOk:
      return ERROR_SUCCESS;
    case Result::kMissing:
      return ERROR_PATH_NOT_FOUND;
    case Result::kDenied:
    case Result::kLink:
    case Result::kNotRegular:
      return ERROR_ACCESS_DENIED;
    case Result::kExists:
      return ERROR_FILE_EXISTS;
    case Result::kTimedOut:
      return ERROR_TIMEOUT;
    case Result::kTooLarge:
      return ERROR_FILE_INVALID;
    case Result::kFailed:
      break;
  }
  return ERROR_WRITE_FAULT;
}

// A view over exactly BACKUP_FILE_SIZE bytes; the buffer must hold that many.
std::span<const std::uint8_t> sealedBytes(const BYTE* sealed) { return {sealed, BACKUP_FILE_SIZE}; }

// Replaces whatever is at the path, acting for the account when one is given. Returns 1 on
// success, else 0 with the last error set; a path that cannot be converted returns 0 without
// setting it.
int writeReplacing(const char16_t* path, const BYTE* sealed, const Account* account) {
  std::filesystem::path host;
  if (!hostPath(path, &host)) return 0;
  DWORD err = account != nullptr
                  ? errorOf(lockvane::asuser::WriteFile(*account, host.string(), sealedBytes(sealed), kBackupFileMode))
                  : lockvane::files::ReplaceFileContents(host, sealed, BACKUP_FILE_SIZE, kBackupFileMode);
  if (err != ERROR_SUCCESS) SetLastError(err);
  return err == ERROR_SUCCESS ? 1 : 0;
}

// Claims exactly `path` or fails with ERROR_FILE_EXISTS.
int writeNew(const char16_t* path, const BYTE* sealed, const Account* account) {
  std::filesystem::path host;
  if (!hostPath(path, &host)) return 0;
  if (account != nullptr) {
    const DWORD err =
        errorOf(lockvane::asuser::WriteNewFile(*account, host.string(), sealedBytes(sealed), kBackupFileMode));
    if (err != ERROR_SUCCESS) SetLastError(err);
    return err == ERROR_SUCCESS ? 1 : 0;
  }
  // The generator offers the exact path for n 0 and an empty path after it, so no other name is
  // tried.
  auto nameFor = [&](int n) -> std::filesystem::path { return n == 0 ? host : std::filesystem::path(); };
  std::filesystem::path chosen;
  DWORD err = lockvane::files::WriteNewFile(nameFor, sealed, BACKUP_FILE_SIZE, &chosen, kBackupFileMode);
  if (err != ERROR_SUCCESS) SetLastError(err);
  return err == ERROR_SUCCESS ? 1 : 0;
}

int writeNumbered(const char16_t* folder, std::u16string_view serial, const BYTE* sealed, std::u16string* written,
                  const Account* account) {
  std::filesystem::path host;
  if (!hostPath(folder, &host)) return 0;
  SYSTEMTIME today;
  // The date is read once, so every numbered candidate carries the same date.
  GetLocalTime(&today);
  // Building name 0 first rejects a serial holding a path separator or colon before anything is
  // written.
  if (BackupFileName(serial, today, 0).empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // Candidate n: serial K7 gives LV_K7_<yyyymmdd>.lvb for 0 and LV_K7_<yyyymmdd>(3).lvb for 3;
  // beyond 9999 an empty path ends the search.
  auto nameFor = [&](int n) -> std::filesystem::path {
    if (n > kMaxNumberedNames) return {};
    return host / lockvane::text::Utf16ToUtf8(BackupFileName(serial, today, n));
  };
  std::filesystem::path chosen;
  DWORD err = ERROR_FILE_EXISTS;
  if (account != nullptr) {
    // Each name is claimed with the person's rights until one is free.
    for (int n = 0; err == ERROR_FILE_EXISTS; ++n) {
      chosen = nameFor(n);
      if (chosen.empty()) break;
      err = errorOf(
          lockvane::asuser::WriteNewFile(*account, chosen.string(), sealedBytes(sealed), kBackupFileMode));
    }
  } else {
    err = lockvane::files::WriteNewFile(nameFor, sealed, BACKUP_FILE_SIZE, &chosen, kBackupFileMode);
  }
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  // The reported name joins the caller's folder, in the form given, with the chosen file name.
  if (written != nullptr) {
    std::u16string name = lockvane::text::Utf8ToUtf16(chosen.filename().string());
    std::u16string base(folder);
    // A Windows-form folder ("D:\...") gets a backslash, a host folder a slash.
    const bool windowsForm = base.size() >= 2 && base[1] == u':';
    // D:\Backups becomes D:\Backups\LV_… and /srv/b becomes /srv/b/LV_…; a folder already ending
    // in either separator is used as is.
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += windowsForm ? u'\\' : u'/';
    *written = base + name;
  }
  return 1;
}

}  // namespace

namespace {

int writeTokenBackupAt(const char16_t* path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                       const char* backupPassword, bool replace, const Account* account) {
  // The sealed block stays in SecretBytes from sealing until the write returns.
  SecretBytes<BACKUP_FILE_SIZE> sealed;
  if (!sealTokenBackup(token, hint, useOwnPassword, backupPassword, sealed.data())) return 0;
  return replace ? writeReplacing(path, sealed.data(), account) : writeNew(path, sealed.data(), account);
}

int writeKeyBackup(PendlinkContext* context, const char16_t* path, const Account* account) {
  SecretBytes<BACKUP_FILE_SIZE> sealed;
  // A key backup at a path always replaces what is there.
  if (!sealKeyBackup(context, sealed.data(), nullptr)) return 0;
  return writeReplacing(path, sealed.data(), account);
}

int writeTokenBackupInFolder(const char16_t* folder, const TokenInfo& token, const char16_t* hint,
                             BOOL useOwnPassword, const char* backupPassword, std::u16string* written,
                             const Account* account) {
  // The file name uses the token's deviceSerial, capped at TOKEN_SERIAL_SIZE - 1 bytes, whatever
  // the token's source.
  std::u16string serial =
      lockvane::text::Utf8ToUtf16(std::string(token.deviceSerial, strnlen(token.deviceSerial, TOKEN_SERIAL_SIZE - 1)));
  SecretBytes<BACKUP_FILE_SIZE> sealed;
  if (!sealTokenBackup(token, hint, useOwnPassword, backupPassword, sealed.data())) return 0;
  return writeNumbered(folder, serial, sealed.data(), written, account);
}

int writeKeyBackupInFolder(const char16_t* folder, PendlinkContext* context, std::u16string* written,
                           const Account* account) {
  SecretBytes<BACKUP_FILE_SIZE> sealed;
  std::string serial;
  // The serial comes from sealKeyBackup: the key's own serial, even for a restored key.
  if (!sealKeyBackup(context, sealed.data(), &serial)) return 0;
  return writeNumbered(folder, lockvane::text::Utf8ToUtf16(serial), sealed.data(), written, account);
}

// Checks and unseals a backup; out may be null to check the file alone.
DWORD readBackup(const char16_t* path, BackupRecord* out, const Account* account) {
  std::filesystem::path host;
  if (!hostPath(path, &host)) return ERROR_PATH_NOT_FOUND;
  // One byte more than a backup holds, to tell a longer file from a whole one.
  SecretBytes<BACKUP_FILE_SIZE + 1> sealed;
  std::size_t read = 0;
  if (account != nullptr) {
    std::vector<std::uint8_t> bytes;
    const lockvane::asuser::Result result =
        lockvane::asuser::ReadFile(*account, host.string(), BACKUP_FILE_SIZE, &bytes);
    // A file larger than BACKUP_FILE_SIZE is reported as not a backup.
    if (result == lockvane::asuser::Result::kTooLarge) return ERROR_FILE_INVALID;
    if (result != lockvane::asuser::Result::kOk)
      return result == lockvane::asuser::Result::kMissing ? ERROR_FILE_NOT_FOUND : errorOf(result);
    read = bytes.size();
    std::memcpy(sealed.data(), bytes.data(), read);
    // The vector's copy of the sealed bytes is wiped once it has been moved into SecretBytes.
    OPENSSL_cleanse(bytes.data(), bytes.size());
  } else {
    // Reads up to 513 bytes, so read comes back as 513 for any longer file.
    DWORD err = lockvane::files::ReadFileHead(host, sealed.data(), sealed.size(), &read);
    if (err != ERROR_SUCCESS) return err;
  }
  // A cut file would unseal into a record built partly from missing bytes.
  if (read != BACKUP_FILE_SIZE) return ERROR_FILE_INVALID;
  SecretBytes<BACKUP_FILE_SIZE> plain;
  // An unsealing failure returns the error UnsealBlock left set.
  if (!UnsealBlock(BUILTIN_KEY_SEAL, sealed.data(), plain.data())) return GetLastError();
  // A block that unseals but lacks BACKUP_TAG gives ERROR_FILE_INVALID, the 1006 the header names.
  if (std::memcmp(plain.data(), BACKUP_TAG, 8) != 0) return ERROR_FILE_INVALID;
  if (out != nullptr) *out = BackupRecord::Parse(plain.data());
  return ERROR_SUCCESS;
}

}  // namespace

int WriteBackupFile(const char16_t* path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                    const char* backupPassword) {
  // Always replaces, and acts with the caller's own rights.
  return writeTokenBackupAt(path, token, hint, useOwnPassword, backupPassword, true, nullptr);
}

int WriteBackupFileAt(const char16_t* path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                      const char* backupPassword, bool replace) {
  return writeTokenBackupAt(path, token, hint, useOwnPassword, backupPassword, replace, nullptr);
}

int WriteBackupFileAtAs(const Account& account, const char16_t* path, const TokenInfo& token, const char16_t* hint,
                        BOOL useOwnPassword, const char* backupPassword, bool replace) {
  return writeTokenBackupAt(path, token, hint, useOwnPassword, backupPassword, replace, &account);
}

int WriteBackupFileFromKey(PendlinkContext* context, const char16_t* path) {
  return writeKeyBackup(context, path, nullptr);
}

int WriteBackupFileFromKeyAs(const Account& account, PendlinkContext* context, const char16_t* path) {
  return writeKeyBackup(context, path, &account);
}

int WriteBackupFileInFolder(const char16_t* folder, const TokenInfo& token, const char16_t* hint,
                            BOOL useOwnPassword, const char* backupPassword, std::u16string* written) {
  return writeTokenBackupInFolder(folder, token, hint, useOwnPassword, backupPassword, written, nullptr);
}

int WriteBackupFileFromKeyInFolder(const char16_t* folder, PendlinkContext* context, std::u16string* written) {
  return writeKeyBackupInFolder(folder, context, written, nullptr);
}

int WriteBackupFileFromKeyInFolderAs(const Account& account, const char16_t* folder, PendlinkContext* context,
                                     std::u16string* written) {
  return writeKeyBackupInFolder(folder, context, written, &account);
}

DWORD ReadBackupFile(const char16_t* path, BackupRecord* out) { return readBackup(path, out, nullptr); }

DWORD ReadBackupFileAs(const Account& account, const char16_t* path, BackupRecord* out) {
  return readBackup(path, out, &account);
}

bool VerifyBackupPassword(const BackupRecord& record, const char* password) {
  if (password == nullptr) return false;
  // The same cap as when sealing: a password longer than TOKEN_PASSWORD_MAX bytes is refused.
  const std::size_t length = strnlen(password, TOKEN_PASSWORD_MAX + 1);
  if (length > TOKEN_PASSWORD_MAX) return false;
  SecretBytes<DERIVED_KEY_SIZE> key;
  // Derives a key from the password with PBKDF2-HMAC-SHA1 and decrypts the stored wrap with a zero
  // IV; the password is right when the result's SHA-1 equals masterKeyDigest.
  if (!Pbkdf2HmacSha1(&HMAC_SHA1_PRF, reinterpret_cast<const BYTE*>(password), static_cast<DWORD>(length),
                      key.data())) {
    TraceMessage("Generate Derived Key failed. (0x%08X)", GetLastError());
    return false;
  }
  SecretBytes<MASTER_KEY_SIZE> master;
  if (int rc = lockvane::core::DecryptZeroIv(key.data(), record.wrappedMasterKey, MASTER_KEY_SIZE, master.data());
      rc != 0) {
    TraceMessage("Decrypt Master Key failed. (%d)", rc);
    return false;
  }
  BYTE digest[20];
  if (lockvane::core::Sha1Digest(master.data(), MASTER_KEY_SIZE, digest) != 0) return false;
  // CRYPTO_memcmp takes the same time whichever bytes differ.
  return CRYPTO_memcmp(digest, record.masterKeyDigest, sizeof digest) == 0;
}

std::u16string BackupFileName(std::u16string_view serial, const SYSTEMTIME& localDate, int number) {
  if (serial.find_first_of(u"/\\:") != std::u16string_view::npos) return {};
  char date[48];
  // Numbers of 0 and below give the plain form; snprintf keeps the suffix within 48 bytes, more
  // than the longest one needs.
  if (number > 0)
    std::snprintf(date, sizeof date, "_%04d%02d%02d(%d).lvb", localDate.wYear, localDate.wMonth, localDate.wDay,
                  number);
  else
    std::snprintf(date, sizeof date, "_%04d%02d%02d.lvb", localDate.wYear, localDate.wMonth, localDate.wDay);
  return u"LV_" + std::u16string(serial) + lockvane::text::Utf8ToUtf16(date);
}
