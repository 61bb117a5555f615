#pragma once
// Making a key image: a sparse file prepared with the key layout (FAT32
// partition 1, hidden area at the end, optional second partition) by the
// disk library, with a serial sidecar, plugged into the machine.
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace lockvane::keydisk {

struct KeyImageOptions {
  std::string path;               // must not exist yet
  ULONGLONG sizeMiB = 128;
  DWORD hiddenMiB = 1;
  DWORD secondMiB = 0;
  std::vector<BYTE> secondKey;    // AES key of the second partition (16, 24 or 32 bytes)
  std::string label = "LOCKVANE";
  std::string serial;             // empty: 20 random hex digits
  char letter = 0;                // 0: the first free letter
  bool leavePlugged = true;
};

struct KeyImage {
  int disk = -1;
  char letter = 0;                // the letter it had while being prepared
  std::string serial;
};

// False with the last error set (ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER
// for sizes that leave partition 1 below 33 MiB, ERROR_GEN_FAILURE when the
// layout or format fails).
bool CreateKeyImage(const KeyImageOptions& options, KeyImage* result);

}  // namespace lockvane::keydisk
