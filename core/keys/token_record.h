#pragma once
// The token in sector 0 of the key's hidden area (sector 1 holds a copy):
// 256 bytes, little-endian.
#include <cstddef>

#include "platform/win32/types.h"

constexpr std::size_t TOKEN_RECORD_SIZE = 256;
constexpr std::size_t TOKEN_IDENTITY_SIZE = 20;
constexpr std::size_t TOKEN_HINT_UNITS = 33;     // with the NUL
constexpr std::size_t TOKEN_PASSWORD_SIZE = 33;  // with the NUL
constexpr std::size_t TOKEN_PASSWORD_MAX = 32;
constexpr std::size_t TOKEN_SERIAL_SIZE = 64;
constexpr BYTE TOKEN_TYPE_KEY = 0xA0;
constexpr char TOKEN_TAG_V4[] = "QMLV4_TK";
constexpr char TOKEN_TAG_V3[] = "QMLV30TK";  // still read
// The password a key in factory state has its master key wrapped under.
constexpr char DEFAULT_KEY_PASSWORD[] = "rb.wt7.lanterns";

struct TokenRecord {
  char tag[8];
  BYTE identity[TOKEN_IDENTITY_SIZE];         // SHA-1 of the serial in factory state
  BYTE type;                                  // TOKEN_TYPE_KEY
  BYTE restored;                              // 1: restored from a backup of another key
  BYTE carriedIdentity[TOKEN_IDENTITY_SIZE];  // that key's identity (restored only)
  BYTE reserved50[2];
  ULONGLONG passwordTime;                     // FILETIME (UTC) of the first password
  char16_t hint[TOKEN_HINT_UNITS];
  char password[TOKEN_PASSWORD_SIZE];         // empty in factory state
  BYTE wrappedMasterKey[32];
  char carriedSerial[TOKEN_SERIAL_SIZE];      // that key's serial (restored only)
  BYTE reserved255;

  TokenRecord();
  ~TokenRecord();
  TokenRecord(const TokenRecord&) = default;
  TokenRecord& operator=(const TokenRecord&) = default;

  // Reads 256 bytes (no checks: see HasTokenTag).
  static TokenRecord Parse(const BYTE* in);
  void Serialize(BYTE* out) const;

  bool isV3() const;
  // The identity the PC binds: the carried one of a restored token.
  const BYTE* boundIdentity() const { return restored == 1 ? carriedIdentity : identity; }
  // Lengths read only within the field, whether or not it holds its NUL.
  std::size_t passwordLength() const;
  std::size_t carriedSerialLength() const;
  std::size_t hintLength() const;
  void wipe();
};

// The tag test of every reader: "QMLV4_TK" or "QMLV30TK" at the start.
bool HasTokenTag(const BYTE* sector);
