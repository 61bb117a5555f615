// The prepared-key layout: MBR with one partition, the hidden-area
// descriptor in sector 1, a second unlisted partition and the hidden area at
// the end of the disk.
#include <cstring>
#include <vector>

#include "disklib/boot_code.h"
#include "disklib/disk_internal.h"
#include "disklib/qmdisk.h"
#include "platform/disks/config_manager.h"
#include "platform/disks/device.h"
#include "platform/drives/dos_devices.h"
#include "platform/win32/export_boundary.h"

namespace lockvane::disklib {
namespace {

// The first partition starts at sector 63. Before it, sector 1 holds the descriptor and sector 6
// an MBR copy.
constexpr DWORD kFirstSector = 63;
constexpr DWORD kSectorsPerMiB = 2048;

void putLe32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
DWORD le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// Builds one partition entry: active when bootFlag is 1, type 0x0C when type is 0, starting at
// sector 63 with partitionSectors sectors. The other three entries stay zero.
std::vector<BYTE> buildMbr(BYTE type, BYTE bootFlag, DWORD partitionSectors) {
  std::vector<BYTE> mbr(kSectorSize, 0);
  std::vector<BYTE> boot = MbrBootProgram();
  std::memcpy(mbr.data(), boot.data(), boot.size());
  BYTE* e = &mbr[446];
  e[0] = bootFlag == 1 ? 0x80 : 0x00;
  e[1] = 0x01;
  e[2] = 0x01;
  e[3] = 0x00;
  e[4] = type ? type : 0x0C;
  e[5] = 0xFE;
  e[6] = 0x7F;
  e[7] = 0xEF;
  putLe32(&e[8], kFirstSector);
  putLe32(&e[12], partitionSectors);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  return mbr;
}

// Descriptor: the constant, then the four fields masked with it.
std::vector<BYTE> buildDescriptor(DWORD hiddenStart, DWORD hiddenLength, DWORD secondStart, DWORD secondLength) {
  // A sector counts as a descriptor only when its first word equals the constant. The fields are
  // recovered with the same XOR.
  std::vector<BYTE> sector(kSectorSize, 0);
  putLe32(&sector[0], kDescriptorConstant);
  putLe32(&sector[4], hiddenStart ^ kDescriptorConstant);
  putLe32(&sector[8], hiddenLength ^ kDescriptorConstant);
  putLe32(&sector[12], secondStart ^ kDescriptorConstant);
  putLe32(&sector[16], secondLength ^ kDescriptorConstant);
  return sector;
}

}  // namespace

bool GetDeviceSerial(char letter, std::string* serial) {
  DWORD number = 0;
  {
    // The volume handle is closed at the end of this block, once the device number has been read.
    auto volume = disks::Device::Open(std::string("\\\\.\\") + letter + ":", disks::Access::kReadWrite);
    if (!volume || !volume->GetDeviceNumber(&number)) return false;
  }
  char name[3] = {letter, ':', 0};
  char target[260] = {};
  char root[4] = {letter, ':', '\\', 0};
  // The DOS device target and the drive type narrow FindDeviceInstance down to the letter's disk.
  if (!QueryDosDeviceA(name, target, sizeof(target))) return false;
  UINT type = GetDriveTypeA(root);
  DWORD instance = FindDeviceInstance(number, type, target);
  if (!instance) return false;
  char id[512] = {};
  if (CM_Get_Device_IDA(instance, id, sizeof(id), 0) != CR_SUCCESS) return false;
  std::string s = id;
  // Keeps the identifier's last path part, cut at the first "&". For example,
  // "USBSTOR\DISK&VEN_X\ABC123&0" gives "ABC123".
  size_t slash = s.find_last_of('\\');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t amp = s.find('&');
  if (amp != std::string::npos) s.resize(amp);
  *serial = s;
  return true;
}

}  // namespace lockvane::disklib

using namespace lockvane;
using namespace lockvane::disklib;

QMDISK_API LONG QM_SetPartition(char letter, const char* label1, const char* label2, BYTE type, DWORD sizeMB1,
                                DWORD hiddenMB, DWORD secondMB, BYTE bootFlag, DWORD /*reserved*/, const BYTE* key,
                                LONG keyLength, BYTE format) try {
  ULONGLONG total = 0;
  if (!ResolvePhysicalDrive(letter, nullptr, &total, nullptr, nullptr)) return 1;
  // Sizes in 64 bits: a wrapped sum must not pass for a layout that fits.
  const ULONGLONG p = static_cast<ULONGLONG>(sizeMB1) * kSectorsPerMiB;
  const ULONGLONG h = static_cast<ULONGLONG>(hiddenMB) * kSectorsPerMiB;
  const ULONGLONG s = static_cast<ULONGLONG>(secondMB) * kSectorsPerMiB;
  // Example: 1000000 sectors with 100, 10 and 50 MiB gives p 204800, h 20480 and s 102400. These
  // fit, so the descriptor gets hidden start 979520 and second start 204863. The total must also
  // fit the 32-bit table and descriptor fields.
  if (p + kFirstSector + s + h > total || total > 0xFFFFFFFFull) return 1;
  const DWORD P = static_cast<DWORD>(p), H = static_cast<DWORD>(h), S = static_cast<DWORD>(s);
  const DWORD T = static_cast<DWORD>(total);

  // Clears 62 sectors from sector 0, removing the old table and descriptor. It then dismounts, so
  // the old volume is dropped before the new layout is written.
  std::vector<BYTE> zeros(62 * kSectorSize, 0);
  SectorIo(letter, 0, 62, zeros.data(), true);
  LockDismountUnlock(letter);

  std::vector<BYTE> mbr = buildMbr(type, bootFlag, P);
  // A copy of the MBR also goes to sector 6.
  if (!SectorIo(letter, 0, 1, mbr.data(), true) || !SectorIo(letter, 6, 1, mbr.data(), true)) return 1;
  std::vector<BYTE> descriptor = buildDescriptor(T - H, H, kFirstSector + P, S);
  if (!SectorIo(letter, 1, 1, descriptor.data(), true)) return 1;

  std::vector<BYTE> zero(kSectorSize, 0);
  // Zeroing the first sector of each partition means no old boot sector survives, even when format
  // is not 1.
  SectorIo(letter, kFirstSector, 1, zero.data(), true);
  if (S != 0) SectorIo(letter, kFirstSector + P, 1, zero.data(), true);

  if (format == 1) {
    // The listed partition is formatted without a cipher. The unlisted one uses the caller's key
    // under AES counter and gets hidden-sectors field 0. Any nonzero format code is returned as it
    // is.
    LONG rc = QM_Format_FAT32(letter, label1, kFirstSector, P, 0, 0, nullptr, 0);
    if (rc != 0) return rc;
    if (S != 0) {
      rc = QM_Format_FAT32(letter, label2, kFirstSector + P, S, 1, QM_CIPHER_AES, key, keyLength);
      if (rc != 0) return rc;
    }
  }
  // A second dismount makes the system read the new table.
  LockDismountUnlock(letter);
  return 0;
} catch (...) {
  return lockvane::win32::FailFromException<LONG>(1);
}

QMDISK_API BYTE QM_GetHiddenAreaInfo(char letter, DWORD* hiddenStart, DWORD* hiddenLength, DWORD* secondStart,
                                     DWORD* secondLength) try {
  // Every output given is zeroed first, so a failed call leaves zeros in all of them.
  for (DWORD* out : {hiddenStart, hiddenLength, secondStart, secondLength}) {
    if (out) *out = 0;
  }
  ULONGLONG total = 0;
  if (!ResolvePhysicalDrive(letter, nullptr, &total, nullptr, nullptr)) return 0;
  std::vector<BYTE> sector(kSectorSize);
  if (!SectorIo(letter, 1, 1, sector.data(), false)) return 0;
  if (le32(&sector[0]) != kDescriptorConstant) return 0;
  const ULONGLONG hs = le32(&sector[4]) ^ kDescriptorConstant;
  const ULONGLONG hl = le32(&sector[8]) ^ kDescriptorConstant;
  const ULONGLONG ss = le32(&sector[12]) ^ kDescriptorConstant;
  const ULONGLONG sl = le32(&sector[16]) ^ kDescriptorConstant;
  std::vector<BYTE> mbr(kSectorSize);
  if (!SectorIo(letter, 0, 1, mbr.data(), false)) return 0;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return 0;
  // end is the first entry's start plus the lengths of all four entries.
  ULONGLONG end = le32(&mbr[446 + 8]);
  for (int i = 0; i < 4; ++i) end += le32(&mbr[446 + 16 * i + 12]);
  // Checked in 64 bits so that no sum can wrap into range.
  const ULONGLONG t = total;
  // Both areas must lie on the disk. The second must start at or after end, and the hidden area
  // past end plus the second's length. In the example: end 204863, second start 204863, hidden
  // start 979520 ≥ 307263.
  bool valid = hs <= t && hl <= t && hs + hl <= t && hs >= end + sl && ss <= t && sl <= t && ss + sl <= t && ss >= end;
  if (!valid) return 0;
  if (hiddenStart) *hiddenStart = static_cast<DWORD>(hs);
  if (hiddenLength) *hiddenLength = static_cast<DWORD>(hl);
  if (secondStart) *secondStart = static_cast<DWORD>(ss);
  if (secondLength) *secondLength = static_cast<DWORD>(sl);
  return 1;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}

QMDISK_API BYTE QM_HiddenAreaSectorsNumber(char letter, DWORD* count) try {
  // Only the hidden length is requested; it stays 0 when no valid descriptor is found.
  return QM_GetHiddenAreaInfo(letter, nullptr, count, nullptr, nullptr);
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}

QMDISK_API BYTE QM_GetPartition(char letter, LONG* totalMB, LONG* tableMB, LONG* hiddenMB, LONG* secondMB) try {
  for (LONG* out : {totalMB, tableMB, hiddenMB, secondMB}) {
    if (out) *out = 0;
  }
  ULONGLONG total = 0;
  if (!ResolvePhysicalDrive(letter, nullptr, &total, nullptr, nullptr)) return 0;
  std::vector<BYTE> mbr(kSectorSize);
  if (!SectorIo(letter, 0, 1, mbr.data(), false)) return 0;
  DWORD hiddenLength = 0, secondLength = 0;
  // The result is ignored: without a valid descriptor both lengths stay 0, and only the disk and
  // table sizes carry values.
  QM_GetHiddenAreaInfo(letter, nullptr, &hiddenLength, nullptr, &secondLength);
  ULONGLONG table = 0;
  for (int i = 0; i < 4; ++i) table += le32(&mbr[446 + 16 * i + 12]);
  // Shifting by 11 divides sectors by 2048, giving whole MiB; for example, 20480 hidden sectors
  // report 10.
  if (totalMB) *totalMB = static_cast<LONG>(total >> 11);
  if (tableMB) *tableMB = static_cast<LONG>(table >> 11);
  if (hiddenMB) *hiddenMB = static_cast<LONG>(hiddenLength >> 11);
  if (secondMB) *secondMB = static_cast<LONG>(secondLength >> 11);
  return 1;
} catch (...) {
  return lockvane::win32::FailFromException<BYTE>(0);
}
