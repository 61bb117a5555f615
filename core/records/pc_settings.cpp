/*
 * Keeps the PC settings record sealed in the registry under LV4_DATA and mirrors its options in
 * g_pcSettings. Reads go through ReadPcSettings, which unseals the value with the built-in key and
 * parses it only when it is long enough and tagged. LoadPcSettings copies the parsed fields into
 * the globals. SavePcSettings and BindTokenToPc change a freshly read record and write it back
 * sealed through writeRecord. SavePcSettings writes only to a record that BindTokenToPc has bound,
 * and it also stores the language for the installer.
 */
#include "core/records/pc_settings.h"

#include <cstring>

#include <openssl/crypto.h>

#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_registry_value.h"
#include "core/keys/secret_bytes.h"
#include "core/keys/token_record.h"
#include "core/system/user_log.h"
#include "crypto/qmcrypt.h"
#include "platform/clock/win32_time.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"

// These defaults hold until LoadPcSettings succeeds; created starts at 0.
PcSettings g_pcSettings = {0, QM_SETTING_DEFAULTS, PC_SETTINGS_DEFAULT_LANGUAGE, PC_SETTINGS_DEFAULT_OTP_RETRY_LIMIT,
                           PC_SETTINGS_DEFAULT_TIMEOUT_MINUTES};
// References into g_pcSettings: writes through them and through the struct reach the same storage.
DWORD& g_settingsFlags = g_pcSettings.flags;
DWORD& g_language = g_pcSettings.language;
WORD& g_otpRetryLimit = g_pcSettings.otpRetryLimit;
WORD& g_relockMinutes = g_pcSettings.relockMinutes;

namespace {

// The bound-type value that BindTokenToPc stores and SavePcSettings requires.
constexpr BYTE kBoundTypeKey = 0xA0;

// LoadPcSettings judges binding by a nonzero identity, while SavePcSettings tests the bound-type
// byte; BindTokenToPc sets both.
bool isBound(const PcSettingsRecord& record) {
  static const BYTE zero[20] = {};
  return std::memcmp(record.boundIdentity, zero, 20) != 0;
}

DWORD writeRecord(const PcSettingsRecord& record) {
  BYTE bytes[PC_SETTINGS_RECORD_SIZE];
  SerializePcSettingsRecord(record, bytes);
  lockvane::SecretBytes<32> key;
  DWORD result;
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key.data())) {
    // A zero last error is replaced, so a failed key lookup never returns as success.
    result = GetLastError() != 0 ? GetLastError() : ERROR_INVALID_PARAMETER;
  } else {
    result = WriteSealedRegistryValue(PC_SETTINGS_VALUE_NAME, bytes, PC_SETTINGS_RECORD_SIZE, key.data());
  }
  // The plaintext record is cleansed before returning.
  OPENSSL_cleanse(bytes, sizeof(bytes));
  return result;
}

PcSettingsRecord defaultRecord() {
  // Value-initialized, so the reserved bytes and the bound identity and type are zero: a default
  // record is unbound.
  PcSettingsRecord record{};
  std::memcpy(record.tag, PC_SETTINGS_TAG, 8);
  SYSTEMTIME now{};
  FILETIME created{};
  GetSystemTime(&now);
  SystemTimeToFileTime(&now, &created);
  // The two FILETIME halves are joined into one 64-bit count, with the high part shifted up 32
  // bits.
  record.created = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  record.flags = QM_SETTING_DEFAULTS;
  record.dwLanguage = PC_SETTINGS_DEFAULT_LANGUAGE;
  record.OtpUnlockRetryLimit = PC_SETTINGS_DEFAULT_OTP_RETRY_LIMIT;
  record.NormalTimeoutMinute = PC_SETTINGS_DEFAULT_TIMEOUT_MINUTES;
  return record;
}

struct FlagLine {
  DWORD bit;
  const char16_t* line;
};

// The order in which changes are logged.
constexpr FlagLine kFlagLines[] = {
    {QM_SETTING_TOKEN_NOTIFY, u"Setting QM_SETTING_TOKEN_NOTIFY to %d"},
    {QM_SETTING_VDISK_NOTIFY, u"Setting QM_SETTING_VDISK_NOTIFY to %d"},
    {QM_SETTING_HIDE_NOTIFY_ICON, u"Setting QM_SETTING_HIDE_NOTIFY_ICON to %d"},
    {QM_SETTING_UNLOCK_SHOWWND, u"Setting QM_SETTING_UNLOCK_SHOWWND to %d"},
    {QM_SETTING_CLOUDSYNFLODER_DETECT, u"Setting QM_SETTING_CLOUDSYNFLODER_DETECT to %d"},
    {QM_SETTING_REQUIRE_TOKEN_PASS, u"Setting QM_SETTING_REQUIRE_TOKEN_PASS to %d"},
    {QM_SETTING_REQUIRE_DELETE_PASS, u"Setting QM_SETTING_REQUIRE_DELETE_PASS to %d"},
    {QM_SETTING_OTP_UNLOCK_ENABLE, u"Setting QM_SETTING_OTP_UNLOCK_ENABLE to %d"},
    {QM_SETTING_OTP_UNLOCK_PROTECT, u"Setting QM_SETTING_OTP_UNLOCK_PROTECT to %d"},
};

}  // namespace

DWORD ReadPcSettings(PcSettingsRecord* record) {
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  lockvane::SecretBytes<32> key;
  if (!GetBuiltInKey(BUILTIN_KEY_SEAL, key.data())) return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_PARAMETER;
  BYTE* plain = nullptr;
  DWORD plainLength = 0;
  const DWORD r = ReadSealedRegistryValue(PC_SETTINGS_VALUE_NAME, &plain, &plainLength, key.data());
  if (r == ERROR_FILE_NOT_FOUND) return PC_SETTINGS_MISSING;
  if (r == ERROR_ACCESS_DENIED) return PC_SETTINGS_READ_DENIED;
  if (r != 0) return r;
  // Only the first 116 bytes are parsed, so a longer value is accepted. A shorter or untagged
  // value leaves the output untouched and still returns 0.
  if (plainLength >= PC_SETTINGS_RECORD_SIZE && std::memcmp(plain, PC_SETTINGS_TAG, 8) == 0)
    ParsePcSettingsRecord(plain, record);
  // The unsealed bytes are cleansed before being freed.
  OPENSSL_cleanse(plain, plainLength);
  QMCrypt_Free(plain);
  return 0;
}

DWORD LoadPcSettings() {
  // Zeroed, so the bound test below sees a zero identity when the value held no tagged record.
  PcSettingsRecord record{};
  const DWORD r = ReadPcSettings(&record);
  if (r != 0) return r;
  g_pcSettings.created = record.created;
  g_pcSettings.flags = record.flags;
  g_pcSettings.language = record.dwLanguage;
  g_pcSettings.otpRetryLimit = record.OtpUnlockRetryLimit;
  g_pcSettings.relockMinutes = record.NormalTimeoutMinute;
  // Binding here means a nonzero boundIdentity; the globals are filled in either case.
  return isBound(record) ? 0 : PC_SETTINGS_NOT_BOUND;
}

DWORD SavePcSettings(const PcSettings* settings) {
  if (settings == nullptr) return ERROR_INVALID_PARAMETER;
  PcSettingsRecord record{};
  // Reading first keeps the stored tag, binding and created time; only the four options are
  // replaced.
  const DWORD r = ReadPcSettings(&record);
  if (r != 0) return r;
  // created is not compared, so a call whose four options match the stored ones changes nothing.
  if (record.flags == settings->flags && record.dwLanguage == settings->language &&
      record.OtpUnlockRetryLimit == settings->otpRetryLimit && record.NormalTimeoutMinute == settings->relockMinutes)
    return PC_SETTINGS_UNCHANGED;
  // Settings are saved only once a token is bound; an unbound record is left
  // alone rather than logged as changed and then not written.
  if (record.boundType != kBoundTypeKey) return PC_SETTINGS_NOT_BOUND;

  // Each differing flag bit logs one line with its new value, 1 or 0, in the table's order. The
  // number fields follow in the order timeout, retry limit, language.
  for (const FlagLine& flag : kFlagLines) {
    if ((record.flags & flag.bit) != (settings->flags & flag.bit))
      WriteUserLog(nullptr, flag.line, (settings->flags & flag.bit) != 0 ? 1 : 0);
  }
  if (record.NormalTimeoutMinute != settings->relockMinutes)
    WriteUserLog(nullptr, u"Setting NormalTimeoutMinute to %d", static_cast<int>(settings->relockMinutes));
  if (record.OtpUnlockRetryLimit != settings->otpRetryLimit)
    WriteUserLog(nullptr, u"Setting OtpUnlockRetryLimit to %d", static_cast<int>(settings->otpRetryLimit));
  if (record.dwLanguage != settings->language)
    WriteUserLog(nullptr, u"Setting dwLanguage to %d", static_cast<int>(settings->language));

  record.flags = settings->flags;
  record.dwLanguage = settings->language;
  record.OtpUnlockRetryLimit = settings->otpRetryLimit;
  record.NormalTimeoutMinute = settings->relockMinutes;
  const DWORD written = writeRecord(record);

  // Languages 0, 1 and 2 map to the installer codes 1033, 1028 and 2052. Any other value leaves
  // the installer setting as it was.
  switch (settings->language) {
    case 0: WriteInstallerLanguage("1033"); break;
    case 1: WriteInstallerLanguage("1028"); break;
    case 2: WriteInstallerLanguage("2052"); break;
    default: break;
  }
  return written;
}

DWORD BindTokenToPc(const TokenRecord* token) {
  if (token == nullptr) return ERROR_INVALID_PARAMETER;
  PcSettingsRecord record{};
  const DWORD r = ReadPcSettings(&record);
  if (r != 0) return r;
  // A value that held no record (wrong tag) would otherwise be rewritten
  // without its tag, and the binding lost on the next read.
  if (std::memcmp(record.tag, PC_SETTINGS_TAG, 8) != 0) record = defaultRecord();
  // The identity comes from the token record's boundIdentity. Setting the bound type lets
  // SavePcSettings accept later changes.
  std::memcpy(record.boundIdentity, token->boundIdentity(), sizeof(record.boundIdentity));
  record.boundType = kBoundTypeKey;
  return writeRecord(record);
}

// Writes without reading first, so any stored record is overwritten, binding included.
DWORD WriteDefaultPcSettings() { return writeRecord(defaultRecord()); }

int WriteInstallerLanguage(const char* language) {
  if (language == nullptr) return 0;
  HKEY key = nullptr;
  // The key is created when missing, under HKEY_LOCAL_MACHINE, with set-value access only.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lockvane4", 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
    return 0;
  // The length includes the terminating null, as REG_SZ data expects.
  const LONG r = RegSetValueExA(key, "NSIS:Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(language),
                                static_cast<DWORD>(std::strlen(language) + 1));
  RegCloseKey(key);
  // Returns 1 only when the value was written; a null language or a failed open also gives 0.
  return r == 0 ? 1 : 0;
}
