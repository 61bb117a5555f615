#pragma once
// The user-mode file-system library's interface (version 0.6 shape) as the
// system calls it. Here it runs on FUSE: the drive letter's folder in the
// drive table is the FUSE mount point.
#include "platform/win32/file_types.h"
#include "platform/win32/types.h"

constexpr unsigned short DOKAN_VERSION = 600;

constexpr ULONG DOKAN_OPTION_KEEP_ALIVE = 0x8;
constexpr ULONG DOKAN_OPTION_REMOVABLE = 0x20;

constexpr int DOKAN_SUCCESS = 0;
constexpr int DOKAN_ERROR = -1;
constexpr int DOKAN_DRIVE_LETTER_ERROR = -2;
constexpr int DOKAN_DRIVER_INSTALL_ERROR = -3;
constexpr int DOKAN_START_ERROR = -4;
constexpr int DOKAN_MOUNT_ERROR = -5;
constexpr int DOKAN_MOUNT_POINT_ERROR = -6;

struct DOKAN_OPTIONS {
  unsigned short Version;
  unsigned short ThreadCount;  // 0: the library's default
  ULONG Options;
  ULONGLONG GlobalContext;
  const WCHAR* MountPoint;  // "M:"
};

struct DOKAN_FILE_INFO {
  ULONGLONG Context;  // the file system's per-open state
  ULONGLONG DokanContext;
  DOKAN_OPTIONS* DokanOptions;
  ULONG ProcessId;
  BYTE IsDirectory;
  BYTE DeleteOnClose;
  BYTE PagingIo;
  BYTE SynchronousIo;
  BYTE Nocache;
  BYTE WriteToEndOfFile;
};

using PFillFindData = int (*)(WIN32_FIND_DATAW* data, DOKAN_FILE_INFO* info);

// Every operation answers 0 or a negated Win32 error (-1 generic).
struct DOKAN_OPERATIONS {
  int (*CreateFile)(const WCHAR* fileName, DWORD accessMode, DWORD shareMode, DWORD creationDisposition,
                    DWORD flagsAndAttributes, DOKAN_FILE_INFO* info);
  int (*OpenDirectory)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*CreateDirectory)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*Cleanup)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*CloseFile)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*ReadFile)(const WCHAR* fileName, void* buffer, DWORD bufferLength, DWORD* readLength, LONGLONG offset,
                  DOKAN_FILE_INFO* info);
  int (*WriteFile)(const WCHAR* fileName, const void* buffer, DWORD numberOfBytesToWrite,
                   DWORD* numberOfBytesWritten, LONGLONG offset, DOKAN_FILE_INFO* info);
  int (*FlushFileBuffers)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*GetFileInformation)(const WCHAR* fileName, BY_HANDLE_FILE_INFORMATION* buffer, DOKAN_FILE_INFO* info);
  int (*FindFiles)(const WCHAR* pathName, PFillFindData fill, DOKAN_FILE_INFO* info);
  int (*FindFilesWithPattern)(const WCHAR* pathName, const WCHAR* searchPattern, PFillFindData fill,
                              DOKAN_FILE_INFO* info);
  int (*SetFileAttributes)(const WCHAR* fileName, DWORD fileAttributes, DOKAN_FILE_INFO* info);
  int (*SetFileTime)(const WCHAR* fileName, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                     const FILETIME* lastWriteTime, DOKAN_FILE_INFO* info);
  int (*DeleteFile)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*DeleteDirectory)(const WCHAR* fileName, DOKAN_FILE_INFO* info);
  int (*MoveFile)(const WCHAR* existingFileName, const WCHAR* newFileName, BOOL replaceExisting,
                  DOKAN_FILE_INFO* info);
  int (*SetEndOfFile)(const WCHAR* fileName, LONGLONG byteOffset, DOKAN_FILE_INFO* info);
  int (*SetAllocationSize)(const WCHAR* fileName, LONGLONG allocSize, DOKAN_FILE_INFO* info);
  int (*LockFile)(const WCHAR* fileName, LONGLONG byteOffset, LONGLONG length, DOKAN_FILE_INFO* info);
  int (*UnlockFile)(const WCHAR* fileName, LONGLONG byteOffset, LONGLONG length, DOKAN_FILE_INFO* info);
  int (*GetDiskFreeSpace)(ULONGLONG* freeBytesAvailable, ULONGLONG* totalNumberOfBytes,
                          ULONGLONG* totalNumberOfFreeBytes, DOKAN_FILE_INFO* info);
  int (*GetVolumeInformation)(WCHAR* volumeNameBuffer, DWORD volumeNameSize, DWORD* volumeSerialNumber,
                              DWORD* maximumComponentLength, DWORD* fileSystemFlags, WCHAR* fileSystemNameBuffer,
                              DWORD fileSystemNameSize, DOKAN_FILE_INFO* info);
  int (*Unmount)(DOKAN_FILE_INFO* info);
  // Windows security descriptors have no meaning on this host; left NULL.
  void* GetFileSecurity;
  void* SetFileSecurity;
};

constexpr ULONG DOKAN_CONTROL_LIST = 5;

struct DOKAN_CONTROL {
  ULONG Type;
  WCHAR MountPoint[MAX_PATH];
  WCHAR DeviceName[64];
  ULONG Option;
  ULONG Status;  // 1 while MountPoint holds an entry
};

// Mounts and serves until the mount point is removed; see DOKAN_* results.
int DokanMain(DOKAN_OPTIONS* options, DOKAN_OPERATIONS* operations);
// Type DOKAN_CONTROL_LIST with Option = index: the index-th mounted drive.
BOOL DokanMountControl(DOKAN_CONTROL* control);
// Ends the serving DokanMain; a busy drive is detached lazily.
BOOL DokanRemoveMountPoint(const WCHAR* mountPoint);
// Non-zero while the caller of the request this thread serves has gone away
// (interrupted); long work for it can stop. Zero outside a request.
BOOL DokanIsRequestCancelled();
// Non-zero when drives can be served.
ULONG DokanDriverVersion();
// Frees the letters of drives whose serving process ended without removing
// them (killed outright). The original platform's driver does this by itself
// when such a process ends; here a program that serves drives calls it at
// its start, and every DokanMain before it mounts.
void DokanReleaseAbandonedDrives();
