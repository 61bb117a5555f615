#pragma once
// The Win32 drive-letter calls, answered from the machine's drive table.
// Only drive letters ("X:") are DOS devices here.
#include "platform/drives/drive_table.h"
#include "platform/win32/types.h"

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

constexpr DWORD DDD_RAW_TARGET_PATH = 0x1;
constexpr DWORD DDD_REMOVE_DEFINITION = 0x2;
constexpr DWORD DDD_EXACT_MATCH_ON_REMOVE = 0x4;
constexpr DWORD DDD_NO_BROADCAST_SYSTEM = 0x8;

constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x8;
constexpr DWORD FILE_SUPPORTS_SPARSE_FILES = 0x40;

// Returns the characters stored (target, NUL, NUL); 0 with
// ERROR_FILE_NOT_FOUND or ERROR_INSUFFICIENT_BUFFER. A NULL name lists every
// letter ("C:" NUL "D:" NUL NUL).
DWORD QueryDosDeviceW(const WCHAR* deviceName, WCHAR* targetPath, DWORD max);
DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max);

// Raw target: the letter stands for that device (type from its name: a
// "Cd"/"CdRom" device is DRIVE_CDROM, "\Floppy" DRIVE_REMOVABLE, else
// DRIVE_FIXED) and has no file system until one is registered. Otherwise the
// target is a path on another letter (a subst drive). A letter that is already
// defined is refused with ERROR_ALREADY_EXISTS instead of being shadowed.
// Removal: with a target, only when it matches (whole with
// DDD_EXACT_MATCH_ON_REMOVE, as a prefix without).
BOOL DefineDosDeviceW(DWORD flags, const WCHAR* deviceName, const WCHAR* targetPath);
BOOL DefineDosDeviceA(DWORD flags, const char* deviceName, const char* targetPath);

// rootPath "X:\" (or "X:"); a NULL, malformed or unknown root gives
// DRIVE_NO_ROOT_DIR, as does a persistent network letter that is not connected.
UINT GetDriveTypeW(const WCHAR* rootPath);
UINT GetDriveTypeA(const char* rootPath);

DWORD GetLogicalDrives();
// "C:\" NUL "D:\" NUL NUL; returns the length without the last NUL, or the
// size needed when the buffer is too short.
DWORD GetLogicalDriveStringsW(DWORD bufferLength, WCHAR* buffer);

// Fails with ERROR_PATH_NOT_FOUND for an unknown letter and
// ERROR_UNRECOGNIZED_VOLUME for a drive without a file system; sizes are in
// characters including the NUL (ERROR_BAD_LENGTH when too short).
BOOL GetVolumeInformationW(const WCHAR* rootPath, WCHAR* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, WCHAR* fileSystemName,
                           DWORD fileSystemNameSize);
BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, DWORD volumeNameSize, DWORD* serialNumber,
                           DWORD* maxComponentLength, DWORD* fileSystemFlags, char* fileSystemName,
                           DWORD fileSystemNameSize);

// directory: any path on the drive ("X:\dir\").
BOOL GetDiskFreeSpaceExW(const WCHAR* directory, ULONGLONG* freeBytesAvailable, ULONGLONG* totalBytes,
                         ULONGLONG* totalFreeBytes);
// 4096-byte clusters of 512-byte sectors; cluster counts are clamped to 32 bits.
BOOL GetDiskFreeSpaceW(const WCHAR* rootPath, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* freeClusters, DWORD* totalClusters);

// Stores the label in the table (NULL or empty clears it).
BOOL SetVolumeLabelW(const WCHAR* rootPath, const WCHAR* volumeName);
