// Sectors of the hidden area, enciphered twice: the caller's cipher and key,
// and an outer RC4 layer keyed with the disk's serial text.
#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <vector>

#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "platform/win32/export_boundary.h"

namespace lockvane::disklib {
namespace {

// physicalStart is the disk sector of the first requested hidden sector; serial keys the outer
// layer.
struct HiddenRange {
  DWORD physicalStart = 0;
  std::string serial;
};

// The checks both directions share. A disk whose serial cannot be found is
// refused: its sectors could be neither read nor written consistently.
bool prepare(char letter, DWORD index, LONG count, HiddenRange* range) {
  DWORD hiddenStart = 0, hiddenLength = 0;
  if (count <= 0 || !QM_GetHiddenAreaInfo(letter, &hiddenStart, &hiddenLength, nullptr, nullptr)) return false;
  // Summed in 64 bits so that index plus count cannot wrap past the area's length. For example, a
  // request at index hiddenLength - 1 with count 2 is refused.
  if (static_cast<ULONGLONG>(index) + static_cast<ULONGLONG>(count) > hiddenLength) return false;
  if (!GetDeviceSerial(letter, &range->serial)) return false;
  range->physicalStart = hiddenStart + index;
  return true;
}

// Always RC4 keyed with the serial text. It is positioned by the index within the hidden area
// rather than by the physical sector, so the layer does not depend on where the area lies.
void outerLayer(const std::string& serial, DWORD index, BYTE* data, std::size_t length) {
  ApplySectorCipher(1, static_cast<std::int64_t>(index) * kSectorSize, reinterpret_cast<const BYTE*>(serial.data()),
                    static_cast<LONG>(serial.size()), data, length);
}

}  // namespace
}  // namespace lockvane::disklib

using namespace lockvane::disklib;

QMDISK_API BYTE QM_ReadHiddenSector(char letter, DWORD index, LONG count, BYTE* buffer, WORD cipher, const BYTE* key,
                                    LONG keyLength) try {
  HiddenRange range;
  if (!buffer || !prepare(letter, index, count, &range)) return 0;
  const std::size_t bytes = static_cast<std::size_t>(count) * kSectorSize;
  std::vector<BYTE> data;
  try {
    data.resize(bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!SectorIo(letter, range.physicalStart, static_cast<DWORD>(count), data.data(), false)) return 0;
  // The caller's layer is removed in a scratch vector, which is wiped after the copy. The outer
  // layer is then removed in the caller's buffer.
  ApplySectorCipher(cipher, static_cast<std::int64_t>(index) * kSectorSize, key, keyLength, data.data(), bytes);
  std::memcpy(buffer, data.data(), bytes);
  OPENSSL_cleanse(data.data(), bytes);
  outerLayer(range.serial, index, buffer, bytes);
  return 1;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}

QMDISK_API BYTE QM_WriteHiddenSector(char letter, DWORD index, LONG count, const BYTE* buffer, WORD cipher,
                                     const BYTE* key, LONG keyLength) try {
  HiddenRange range;
  if (!buffer || !prepare(letter, index, count, &range)) return 0;
  const std::size_t bytes = static_cast<std::size_t>(count) * kSectorSize;
  std::vector<BYTE> data;
  try {
    data.assign(buffer, buffer + bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Both layers are XOR streams, so applying them in this order gives the same disk bytes that the
  // read path undoes.
  outerLayer(range.serial, index, data.data(), bytes);
  ApplySectorCipher(cipher, static_cast<std::int64_t>(index) * kSectorSize, key, keyLength, data.data(), bytes);
  // The enciphered copy is wiped whether or not the write succeeded.
  bool ok = SectorIo(letter, range.physicalStart, static_cast<DWORD>(count), data.data(), true);
  OPENSSL_cleanse(data.data(), bytes);
  return ok ? 1 : 0;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}
