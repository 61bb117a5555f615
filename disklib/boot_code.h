#pragma once
// The small real-mode programs placed in the boot records we write.
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::disklib {

// 379 bytes for the master boot record (loaded at 0x7C00).
std::vector<BYTE> MbrBootProgram();
// 420 bytes for offset 90 of a FAT32 boot sector.
std::vector<BYTE> Fat32BootProgram();

}  // namespace lockvane::disklib
