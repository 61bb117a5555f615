#pragma once
// The PC settings: the sealed LV4_DATA record that binds this PC to a token
// and holds the user's options, and the in-memory copy the program works with.
#include "core/records/pc_settings_record.h"
#include "platform/win32/types.h"

struct TokenRecord;

constexpr const char16_t* PC_SETTINGS_VALUE_NAME = u"LV4_DATA";

// Results besides 0 and the registry or cipher errors passed up unchanged.
// A missing key or value reads as 5 (the number every caller tests for a
// fresh machine); a read the registry refuses is kept apart from it, so a
// denied read never looks like a fresh machine that needs defaults.
constexpr DWORD PC_SETTINGS_MISSING = 5;
constexpr DWORD PC_SETTINGS_READ_DENIED = 1314;  // ERROR_PRIVILEGE_NOT_HELD
constexpr DWORD PC_SETTINGS_NOT_BOUND = 6;
constexpr DWORD PC_SETTINGS_UNCHANGED = 2;

struct PcSettings {
  ULONGLONG created;  // FILETIME
  DWORD flags;
  DWORD language;
  WORD otpRetryLimit;
  WORD relockMinutes;
};

// The program's one copy; the four globals are its fields.
extern PcSettings g_pcSettings;
extern DWORD& g_settingsFlags;
extern DWORD& g_language;
extern WORD& g_otpRetryLimit;
extern WORD& g_relockMinutes;

// 0 with the record copied out when the value holds one with the right tag
// (otherwise the output stays as the caller left it and the result is still
// 0); PC_SETTINGS_MISSING, PC_SETTINGS_READ_DENIED, or the registry or
// cipher error.
DWORD ReadPcSettings(PcSettingsRecord* record);

// Fills g_pcSettings from the record: the read error (globals unchanged),
// PC_SETTINGS_NOT_BOUND when no token is bound yet, else 0.
DWORD LoadPcSettings();

// Writes a changed copy: the write result, PC_SETTINGS_UNCHANGED when nothing
// changed (nothing written, nothing logged), PC_SETTINGS_NOT_BOUND when the
// stored record binds no token (nothing written, nothing logged), or the read
// error. Logs one line per changed setting and tells the installer the
// language.
DWORD SavePcSettings(const PcSettings* settings);

// Binds the PC to the token of a key record: its carried identity when it
// was restored, else its own. 0 or the error.
DWORD BindTokenToPc(const TokenRecord* token);

// Writes a fresh record with the default options and no binding.
DWORD WriteDefaultPcSettings();

// Stores the language for the installer ("1033", "1028", "2052"). 1 on success.
int WriteInstallerLanguage(const char* language);
