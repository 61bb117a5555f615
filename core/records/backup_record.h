#pragma once
// The backup record "QMLV4_BK": 220 bytes, little-endian. A backup file holds
// it sealed; the phone-unlock record embeds one as its escrow.
#include <cstddef>

#include "core/keys/token_record.h"
#include "platform/win32/types.h"

constexpr std::size_t BACKUP_RECORD_SIZE = 220;
constexpr char BACKUP_TAG[] = "QMLV4_BK";

struct BackupRecord {
  char tag[8];
  BYTE identity[TOKEN_IDENTITY_SIZE];  // the carried identity of a restored key
  BYTE type;
  BYTE reserved29;
  char16_t hint[TOKEN_HINT_UNITS];
  BYTE masterKeyDigest[20];            // SHA-1 of the master key
  BYTE wrappedMasterKey[32];           // under the backup's password
  char serial[TOKEN_SERIAL_SIZE];      // zero when not from a key
  ULONGLONG backupTime;                // FILETIME (UTC)

  BackupRecord();
  ~BackupRecord();
  BackupRecord(const BackupRecord&) = default;
  BackupRecord& operator=(const BackupRecord&) = default;

  static BackupRecord Parse(const BYTE* in);
  void Serialize(BYTE* out) const;
  bool hasTag() const;
  std::size_t serialLength() const;
  void wipe();
};
