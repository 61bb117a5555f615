#pragma once
// QMDisk: raw sectors behind a drive letter, the prepared-key layout with its
// hidden area, FAT32 formatting and safe removal of a USB disk. Every call
// opens and closes its own handles and keeps no state. A call that fails
// inside (memory running out) returns its failure value (203 for the format)
// with the thread's last error set; nothing is thrown to the caller.
#include "platform/win32/types.h"

#if defined(QMDISK_BUILD)
#define QMDISK_API extern "C" __attribute__((visibility("default")))
#else
#define QMDISK_API extern "C"
#endif

// Sector ciphers of the hidden-sector calls and of QM_Format_FAT32.
constexpr WORD QM_CIPHER_NONE = 0;
constexpr WORD QM_CIPHER_RC4 = 1;
constexpr WORD QM_CIPHER_AES = 2;

// 1 on success, 0 on failure.
QMDISK_API BYTE QM_ReadSector(char letter, DWORD start, DWORD count, BYTE* buffer);
QMDISK_API BYTE QM_WriteSector(char letter, DWORD start, DWORD count, const BYTE* buffer);
QMDISK_API BYTE QM_IsRemovableDisk(char letter);

// 0 on success, 1 on a layout failure, else the QM_Format_FAT32 code.
QMDISK_API LONG QM_SetPartition(char letter, const char* label1, const char* label2, BYTE type, DWORD sizeMB1,
                                DWORD hiddenMB, DWORD secondMB, BYTE bootFlag, DWORD reserved, const BYTE* key,
                                LONG keyLength, BYTE format);
QMDISK_API BYTE QM_GetPartition(char letter, LONG* totalMB, LONG* tableMB, LONG* hiddenMB, LONG* secondMB);
QMDISK_API BYTE QM_GetHiddenAreaInfo(char letter, DWORD* hiddenStart, DWORD* hiddenLength, DWORD* secondStart,
                                     DWORD* secondLength);
QMDISK_API BYTE QM_HiddenAreaSectorsNumber(char letter, DWORD* count);
QMDISK_API BYTE QM_ReadHiddenSector(char letter, DWORD index, LONG count, BYTE* buffer, WORD cipher, const BYTE* key,
                                    LONG keyLength);
QMDISK_API BYTE QM_WriteHiddenSector(char letter, DWORD index, LONG count, const BYTE* buffer, WORD cipher,
                                     const BYTE* key, LONG keyLength);

// 0 formatted; 201 to 212 the failing step.
QMDISK_API LONG QM_Format_FAT32(char letter, const char* label, DWORD start, DWORD count, BYTE hiddenSectorsFlag,
                                WORD cipher, const BYTE* key, LONG keyLength);

// 0 when the disk was ejected, 1 on any failure.
QMDISK_API LONG QM_DiskSafetyRemoval(char letter);
