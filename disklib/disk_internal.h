#pragma once
// The pieces the disk library's exports share; hidden inside the library.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32/types.h"

using UINT = unsigned int;

namespace lockvane::disklib {

constexpr DWORD kSectorSize = 512;
// Marks sector 1 as a hidden-area descriptor and masks its four fields.
constexpr DWORD kDescriptorConstant = 0x4C56484Du;

// The physical disk behind a letter: its "\\.\physicaldriveN" name and, from
// its geometry, the total sectors, sectors per track and bytes per sector.
// Outputs the caller does not want may be null; they are left alone when
// the geometry cannot be read.
bool ResolvePhysicalDrive(char letter, std::string* name, ULONGLONG* totalSectors, DWORD* sectorsPerTrack,
                          DWORD* bytesPerSector);

// Reads or writes count sectors from start on the letter's physical disk.
// Writes are refused on the Windows directory's disk and on any disk that is
// neither removable nor on USB.
bool SectorIo(char letter, DWORD start, DWORD count, BYTE* buffer, bool write);

// Takes the letter's file system offline so raw writes land, and makes the
// machine read the disk's layout afresh.
bool LockDismountUnlock(char letter);

// The configuration-manager device instance of disk `number`, or 0.
DWORD FindDeviceInstance(DWORD number, UINT driveType, const std::string& target);

// The serial text of the letter's disk: its device instance identifier after
// the last backslash, up to the first "&".
bool GetDeviceSerial(char letter, std::string* serial);

// The two position-keyed XOR streams (their own inverse). The keystream
// depends only on the position within a 4096-byte unit.
void Rc4SectorStream(std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer, LONG length);
void AesCounterStream(std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer, LONG length);
// The caller's sector cipher: 1 RC4, 2 AES counter, anything else nothing.
void ApplySectorCipher(WORD cipher, std::int64_t position, const BYTE* key, LONG keyLength, BYTE* buffer,
                       std::size_t length);

// FAT32 sizes of a range of `count` sectors.
struct Fat32Layout {
  DWORD sectorsPerCluster;
  DWORD fatSectors;
  DWORD dataStart;  // the root cluster's first sector within the range
};
Fat32Layout Fat32LayoutFor(DWORD count);

}  // namespace lockvane::disklib
