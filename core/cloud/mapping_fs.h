#pragma once
// The file system behind the mapping disk. Each operation takes a path of
// the drive (\ alone for the root, \Box for a box folder, \Box\sub\a.txt),
// turns it into a file below the box's real folder and adds the cloud-file
// format on the way: new files get a header, content offsets move by 257
// bytes, content is enciphered on write and deciphered on read, and stored
// names carry the disk's extension, which listings hide.
//
// Results are 0 or a negated Win32 error (-1 generic).
#include <string>

#include "platform/dokan/dokan.h"
#include "platform/win32/types.h"

namespace MappingFs {

int CreateFile(const WCHAR* fileName, DWORD accessMode, DWORD shareMode, DWORD creationDisposition,
               DWORD flagsAndAttributes, DOKAN_FILE_INFO* info);
int OpenDirectory(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int CreateDirectory(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int Cleanup(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int CloseFile(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int ReadFile(const WCHAR* fileName, void* buffer, DWORD bufferLength, DWORD* readLength, LONGLONG offset,
             DOKAN_FILE_INFO* info);
int WriteFile(const WCHAR* fileName, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
              LONGLONG offset, DOKAN_FILE_INFO* info);
int FlushFileBuffers(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int GetFileInformation(const WCHAR* fileName, BY_HANDLE_FILE_INFORMATION* buffer, DOKAN_FILE_INFO* info);
int FindFiles(const WCHAR* pathName, PFillFindData fill, DOKAN_FILE_INFO* info);
int SetFileAttributes(const WCHAR* fileName, DWORD fileAttributes, DOKAN_FILE_INFO* info);
int SetFileTime(const WCHAR* fileName, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                const FILETIME* lastWriteTime, DOKAN_FILE_INFO* info);
int DeleteFile(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int DeleteDirectory(const WCHAR* fileName, DOKAN_FILE_INFO* info);
int MoveFile(const WCHAR* existingFileName, const WCHAR* newFileName, BOOL replaceExisting, DOKAN_FILE_INFO* info);
int SetEndOfFile(const WCHAR* fileName, LONGLONG byteOffset, DOKAN_FILE_INFO* info);
int SetAllocationSize(const WCHAR* fileName, LONGLONG allocSize, DOKAN_FILE_INFO* info);
int GetDiskFreeSpace(ULONGLONG* freeBytesAvailable, ULONGLONG* totalNumberOfBytes, ULONGLONG* totalNumberOfFreeBytes,
                     DOKAN_FILE_INFO* info);
int GetVolumeInformation(WCHAR* volumeNameBuffer, DWORD volumeNameSize, DWORD* volumeSerialNumber,
                         DWORD* maximumComponentLength, DWORD* fileSystemFlags, WCHAR* fileSystemNameBuffer,
                         DWORD fileSystemNameSize, DOKAN_FILE_INFO* info);
int Unmount(DOKAN_FILE_INFO* info);

// True for names like "~WRL0001.tmp" (a "~" name with a "tmp" extension).
bool IsTempFileName(const WCHAR* path);

}  // namespace MappingFs

// The operation table handed to DokanMain.
DOKAN_OPERATIONS MappingFsOperations();
