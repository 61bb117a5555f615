#pragma once
// QMVirtualDisk: the client of the virtual-disk driver. Every call opens and
// closes its own handles; nothing is kept between calls. A call that fails
// inside (memory running out) returns its failure value (0, or -1 for the
// status) with the thread's last error set; nothing is thrown to the caller.
#include <cstdint>

#include "platform/win32/types.h"

extern "C" {

BYTE QM_VirtualDiskMount(BYTE mode, char sourceLetter, DWORD startSector, DWORD sectorCount, const WCHAR* imagePath,
                         DWORD sizeMB, WORD cipher, const BYTE* key, WORD keyLength, DWORD deviceNumber,
                         char driveLetter, BYTE readOnly, BYTE asCdRom, const BYTE* extraData,
                         std::int32_t extraLength);

int QM_VirtualDiskStatus(char letter, WCHAR* imagePath, DWORD capacity);

BYTE QM_VirtualDiskUmount(char letter, BYTE force);

}
