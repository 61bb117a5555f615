/*
 * Defines the drive table, the container base names and the cloud drive letter, and returns copies
 * of them taken under the shared lock.
 */
#include "core/state/drive_table.h"

#include <mutex>

DriveTableEntry g_driveTable[kDriveTableSize];
char g_imageBaseName[64] = "$Dummy.vd";
char16_t g_imageBaseNameW[64] = u"$Dummy.vd";
char g_cloudDriveLetter = 0;
std::shared_mutex g_driveTableLock;

DriveTableEntry DriveTableEntrySnapshot(int index) {
  if (index < 0 || index >= kDriveTableSize) return DriveTableEntry{};
  std::shared_lock lock(g_driveTableLock);
  return g_driveTable[index];
}

std::u16string ImageBaseNameSnapshot() {
  std::shared_lock lock(g_driveTableLock);
  std::u16string name;
  // Stops at the first NUL or after 64 units, whichever comes first.
  for (std::size_t i = 0; i < 64 && g_imageBaseNameW[i] != u'\0'; ++i) name.push_back(g_imageBaseNameW[i]);
  return name;
}

char CloudDriveLetterSnapshot() {
  std::shared_lock lock(g_driveTableLock);
  return g_cloudDriveLetter;
}
