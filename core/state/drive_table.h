#pragma once
// The main program's picture of the drives C to Z as the last drive refresh
// saw it, and the base name of the current token's containers. The refresh
// rebuilds them on the main thread under g_driveTableLock (exclusive); worker
// threads read copies taken under the shared lock.
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "platform/win32/types.h"

enum DriveKind : std::int32_t {
  DRIVE_KIND_LOCAL = 1,       // fixed disk whose volume supports sparse files
  DRIVE_KIND_REMOVABLE = 2,   // removable drive, or fixed disk on USB or 1394
  DRIVE_KIND_SAFETYBOX = 3,   // a mounted local safety box
  DRIVE_KIND_CLOUD = 4,       // the cloud mapping drive
};

constexpr int kDriveTableSize = 26;

struct DriveTableEntry {
  char letter = 0;              // 0: unused entry
  std::int32_t kind = 0;        // DriveKind
  BYTE imagePresent = 0;        // the current token's container is on this drive
  char mountedOn = 0;           // letter this drive's container is mounted on
  char preferredLetter = 0;     // from the container's trailer
  BYTE autoMount = 0;           // from the container's trailer
};

// Indexed by letter - 'A'.
extern DriveTableEntry g_driveTable[kDriveTableSize];
// "$Dummy.vd" until a token is unlocked, then its identity as 40 uppercase
// hexadecimal digits; ANSI and UTF-16 copies.
extern char g_imageBaseName[64];
extern char16_t g_imageBaseNameW[64];
// Letter of the cloud mapping drive found by the last refresh, 0 when none.
extern char g_cloudDriveLetter;
extern std::shared_mutex g_driveTableLock;

// Copies taken under the shared lock; an empty entry for a bad index.
DriveTableEntry DriveTableEntrySnapshot(int index);
std::u16string ImageBaseNameSnapshot();
char CloudDriveLetterSnapshot();
