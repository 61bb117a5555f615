#pragma once
// A small machine for the disk library's tests: sparse image disks on drive
// letters, and helpers to run the outside checkers on them.
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::testing {

constexpr ULONGLONG kMiB = 1ull << 20;
// 16 characters or more: the serial adds the outer layer to hidden sectors.
constexpr const char* kKeySerial = "0123456789ABCDEF01";

class TestDisks {
 public:
  // Adds a sparse image as disk N on `letter`; returns the image path.
  std::string addDisk(char letter, ULONGLONG bytes, bool removable, bool usb, const std::string& serial = kKeySerial);
  std::string addKey(char letter, ULONGLONG bytes, const std::string& serial = kKeySerial) {
    return addDisk(letter, bytes, true, true, serial);
  }
  // The Windows directory's drive C: on a fixed disk.
  std::string addSystemDisk(ULONGLONG bytes = 64 * kMiB) { return addDisk('C', bytes, false, false); }
  const TempMachine& machine() const { return m_machine; }

 private:
  TempMachine m_machine;
};

// Whole cylinders of 255 x 63 sectors, as the library sizes a disk.
ULONGLONG TotalSectors(ULONGLONG bytes);

std::vector<BYTE> ReadBytes(const std::string& path, ULONGLONG offset, std::size_t length);
void WriteBytes(const std::string& path, ULONGLONG offset, const std::vector<BYTE>& data);
// Copies a byte range of a file into a new file.
void CopyRange(const std::string& from, ULONGLONG offset, ULONGLONG length, const std::string& to);

}  // namespace lockvane::testing
