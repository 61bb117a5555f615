#pragma once
// Phone unlock: the record that holds the phone's seed and an escrow copy of
// the token, and the six-digit time codes (HOTP over whole minutes since 1970).
#include <cstddef>

#include "core/records/backup_record.h"
#include "core/keys/token_info.h"
#include "platform/win32/types.h"

constexpr std::size_t OTP_RECORD_SIZE = 240;
constexpr std::size_t OTP_SEED_SIZE = 20;
// The seed is SHA-1 of this string followed by the master key; the phone app
// derives the same.
constexpr char OTP_SEED_STRING[] = "QZ7-MIXR-9c2e-1A4b-7D06";
// The escrow copy of the master key is wrapped under this passphrase.
constexpr char OTP_ESCROW_PASSPHRASE[] = "D3E917-0A5C84BE-6F10C2E49A";
constexpr const char16_t* OTP_VALUE_NAME = u"OTP_DATA";

// Results of ReadOtpRecord besides 0 and the registry or cipher errors.
constexpr DWORD OTP_RECORD_MISSING = 5;
constexpr DWORD OTP_RECORD_READ_DENIED = 1314;  // ERROR_PRIVILEGE_NOT_HELD
// What ComputeOtpCodes gives when there is no record: no typed code equals it.
constexpr DWORD OTP_NO_CODE = 0xFFFFFFFF;

struct OtpRecord {
  BYTE seed[OTP_SEED_SIZE];
  BackupRecord escrow;

  OtpRecord();
  ~OtpRecord();
  OtpRecord(const OtpRecord&) = default;
  OtpRecord& operator=(const OtpRecord&) = default;

  static OtpRecord Parse(const BYTE* in);
  void Serialize(BYTE* out) const;
  void wipe();
};

// Builds the record of a token: its seed and escrow. False when a cipher or
// digest step fails (the output is then partly filled).
bool BuildOtpRecord(const TokenInfo& token, OtpRecord* out);

// Stores the record sealed in OTP_DATA. 0 or the registry or cipher error.
DWORD WriteOtpRecord(const OtpRecord& record);

// 0 on success, OTP_RECORD_MISSING when the key or value is missing,
// OTP_RECORD_READ_DENIED when the registry refuses, else the registry or
// cipher error. The output is filled only when the value holds a record
// whose escrow carries its tag.
DWORD ReadOtpRecord(OtpRecord* out);

// The token of the escrow: source TOKEN_SOURCE_OTP, unlocking with the escrow
// passphrase. False when the password copy could not be made.
bool BuildTokenFromOtpRecord(const OtpRecord& record, TokenInfo* out);

// The codes for the minute counters T, T-1, T+1, T-2 and T+2, the time read
// once; NULL outputs are skipped. FALSE, with every given output set to
// OTP_NO_CODE, when no record can be read.
BOOL ComputeOtpCodes(DWORD* now, DWORD* previous, DWORD* next, DWORD* beforePrevious, DWORD* afterNext);

// One HOTP code (RFC 4226, six digits) of a key and an 8-byte counter given
// as hexadecimal text (an odd last digit is ignored). The truncation offset
// must be asked for whenever the code is. FALSE for text that is not
// hexadecimal or a counter longer than 8 bytes.
BOOL ComputeOtpCode(const char* keyHex, const char* counterHex, DWORD* offset, DWORD* code);
