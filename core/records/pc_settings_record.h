#pragma once
// The PC settings record "QMLV4_PC": 116 bytes, little-endian, kept sealed in
// the registry value LV4_DATA.
#include <cstddef>

#include "platform/win32/types.h"

constexpr std::size_t PC_SETTINGS_RECORD_SIZE = 116;
constexpr const char PC_SETTINGS_TAG[8] = {'Q', 'M', 'L', 'V', '4', '_', 'P', 'C'};

constexpr DWORD QM_SETTING_TOKEN_NOTIFY = 0x1;
constexpr DWORD QM_SETTING_VDISK_NOTIFY = 0x2;
constexpr DWORD QM_SETTING_HIDE_NOTIFY_ICON = 0x4;
constexpr DWORD QM_SETTING_REQUIRE_TOKEN_PASS = 0x8;
constexpr DWORD QM_SETTING_REQUIRE_DELETE_PASS = 0x10;
constexpr DWORD QM_SETTING_UNLOCK_SHOWWND = 0x20;
constexpr DWORD QM_SETTING_OTP_UNLOCK_ENABLE = 0x80;
constexpr DWORD QM_SETTING_OTP_UNLOCK_PROTECT = 0x100;
constexpr DWORD QM_SETTING_CLOUDSYNFLODER_DETECT = 0x200;

constexpr DWORD QM_SETTING_DEFAULTS = 0x213;
constexpr DWORD PC_SETTINGS_DEFAULT_LANGUAGE = 0;
constexpr WORD PC_SETTINGS_DEFAULT_OTP_RETRY_LIMIT = 5;
constexpr WORD PC_SETTINGS_DEFAULT_TIMEOUT_MINUTES = 60;

struct PcSettingsRecord {
  char tag[8];
  BYTE reserved1[64];
  BYTE boundIdentity[20];  // all zero while no token is bound
  BYTE boundType;          // 0xA0 once bound
  BYTE reserved2[3];
  ULONGLONG created;  // FILETIME (UTC) of the first write
  DWORD flags;
  DWORD dwLanguage;
  WORD OtpUnlockRetryLimit;  // 0 = unlimited
  WORD NormalTimeoutMinute;
};

// The one place the record meets its stored bytes.
void SerializePcSettingsRecord(const PcSettingsRecord& record, BYTE out[PC_SETTINGS_RECORD_SIZE]);
void ParsePcSettingsRecord(const BYTE in[PC_SETTINGS_RECORD_SIZE], PcSettingsRecord* record);
