/*
 * Checks the Win32 drive calls over a fresh TempMachine folder: raw and subst letters made with
 * DefineDosDeviceW, drive types, logical drive lists, volume information and free space. Each test
 * fills its own table through AddDrive or DefineDosDeviceW. It then checks both the values the
 * Win32 calls report and the last error they leave.
 */
#include "platform/drives/dos_devices.h"

#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace lockvane::drives {
namespace {

// Each letter gets its own target from its offset to 'A', so 'C' gives HarddiskVolume2, and only
// an NTFS volume is marked sparse. ASSERT_TRUE here returns from the helper, not from the test.
void addFolder(char letter, const std::string& host, UINT type = DRIVE_FIXED, const char* fs = "NTFS") {
  DriveRecord d;
  d.letter = letter;
  d.target = "\\Device\\HarddiskVolume" + std::to_string(letter - 'A');
  d.type = type;
  d.fileSystem = fs;
  d.label = "Vol";
  d.serial = 77;
  d.sparse = std::string(fs) == "NTFS";
  d.hostFolder = host;
  ASSERT_TRUE(AddDrive(d));
}

TEST(DosDevices, RawTargetLinksDefineQueryAndRemove) {
  testing::TempMachine machine;
  ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"q:", u"\\Device\\QMVirtualDisk\\QMVirtualDisk2"));
  WCHAR buf[128];
  DWORD n = QueryDosDeviceW(u"Q:", buf, 128);
  EXPECT_EQ(std::u16string(buf), u"\\Device\\QMVirtualDisk\\QMVirtualDisk2");
  // The count covers the target plus two nulls, because the list form ends with an extra zero, so
  // the last counted character is zero.
  EXPECT_EQ(n, std::u16string(buf).size() + 2);
  EXPECT_EQ(buf[n - 1], 0);
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_FIXED);
  // A freshly linked device has no file system yet.
  EXPECT_FALSE(GetVolumeInformationW(u"Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_UNRECOGNIZED_VOLUME);
  // Taken letters stay with their first owner.
  EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"Q:", u"\\Device\\QMVirtualDisk\\QMVirtualDisk3"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Exact-match removal needs the whole target; a prefix is enough without it.
  EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE | DDD_RAW_TARGET_PATH, u"Q:",
                                u"\\Device\\QMVirtualDisk\\QMVirtualDisk"));
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_FIXED);
  EXPECT_TRUE(DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, u"Q:",
                               u"\\Device\\QMVirtualDisk\\QMVirtualDisk"));
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(QueryDosDeviceW(u"Q:", buf, 128), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The letter is already gone, so removing it again fails.
  EXPECT_FALSE(DefineDosDeviceW(DDD_REMOVE_DEFINITION, u"Q:", nullptr));
}

// Each case pairs a raw target with the type GetDriveTypeW must derive from the device name alone.
TEST(DosDevices, RawTargetTypeFollowsTheDeviceName) {
  testing::TempMachine machine;
  struct Case {
    const char16_t* name;
    const char16_t* target;
    UINT type;
  } cases[] = {
      {u"K:", u"\\Device\\QMVirtualDisk\\QMVirtualDiskCd4", DRIVE_CDROM},
      {u"L:", u"\\Device\\CdRom0", DRIVE_CDROM},
      {u"M:", u"\\Device\\Floppy0", DRIVE_REMOVABLE},
      {u"N:", u"\\Device\\QMVirtualDisk\\QMVirtualDisk12", DRIVE_FIXED},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, c.name, c.target));
    std::u16string root = std::u16string(c.name) + u"\\";
    // The streamed letter names the failing case in the test output.
    EXPECT_EQ(GetDriveTypeW(root.c_str()), c.type) << std::string(1, static_cast<char>(c.name[0]));
  }
}

TEST(DosDevices, BadNamesAreRefused) {
  testing::TempMachine machine;
  // A name must be exactly one letter and a colon. Empty, colon missing, two letters, a digit and
  // a trailing backslash are all refused.
  for (const char16_t* name : {u"", u"Q", u"QQ:", u"1:", u"Q:\\"}) {
    EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, name, u"\\Device\\X"));
  }
  EXPECT_FALSE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, u"Q:", nullptr));
  // GetDriveTypeW accepts only a root, so a null or a path below the root gives DRIVE_NO_ROOT_DIR.
  EXPECT_EQ(GetDriveTypeW(nullptr), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeW(u"C:\\Windows"), DRIVE_NO_ROOT_DIR);
}

TEST(DosDevices, SubstDriveSharesItsHostDrivesFolder) {
  testing::TempMachine machine;
  addFolder('C', machine.makeFolder("c"));
  machine.makeFolder("c/Users/a");
  ASSERT_TRUE(DefineDosDeviceW(0, u"S:", u"C:\\Users\\a"));
  WCHAR buf[64];
  ASSERT_GT(QueryDosDeviceW(u"S:", buf, 64), 0u);
  EXPECT_EQ(std::u16string(buf), u"\\??\\C:\\Users\\a");
  EXPECT_EQ(GetDriveTypeW(u"S:\\"), DRIVE_FIXED);
  DriveRecord s;
  ASSERT_TRUE(GetDrive('S', &s));
  EXPECT_EQ(s.hostFolder, machine.folder() + "/c/Users/a");
  EXPECT_FALSE(DefineDosDeviceW(0, u"T:", u"W:\\nothing"));
}

TEST(DosDevices, LogicalDrivesListEveryLetter) {
  testing::TempMachine machine;
  // Bit n stands for letter 'A'+n. An empty table gives 0, and C and E give bits 2 and 4.
  EXPECT_EQ(GetLogicalDrives(), 0u);
  addFolder('C', "/");
  addFolder('E', "/");
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4));
  WCHAR buf[16];
  // Each root "X:\" plus its null takes 4 characters. Two roots and the final null need 9, so a
  // 3-character buffer gets 9 back. Success returns 8, the count without the final null.
  EXPECT_EQ(GetLogicalDriveStringsW(3, buf), 9u);  // too short: the size needed
  ASSERT_EQ(GetLogicalDriveStringsW(16, buf), 8u);
  EXPECT_EQ(std::u16string(buf, 9), std::u16string(u"C:\\\0E:\\\0\0", 9));
  // A null device name lists the defined letters as "X:" strings, ending with a double null.
  DWORD n = QueryDosDeviceW(nullptr, buf, 16);
  EXPECT_EQ(std::u16string(buf, n), std::u16string(u"C:\0E:\0\0", 7));
}

TEST(DosDevices, VolumeInformationReportsTheTable) {
  testing::TempMachine machine;
  addFolder('C', "/");
  addFolder('K', "", DRIVE_REMOVABLE, "FAT32");
  WCHAR name[32];
  WCHAR fs[32];
  DWORD serial = 0, maxLen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"C:\\", name, 32, &serial, &maxLen, &flags, fs, 32));
  EXPECT_EQ(std::u16string(name), u"Vol");
  EXPECT_EQ(std::u16string(fs), u"NTFS");
  EXPECT_EQ(serial, 77u);
  // The maximum component length is fixed at 255, and the sparse flag follows the record's sparse
  // field.
  EXPECT_EQ(maxLen, 255u);
  EXPECT_TRUE(flags & FILE_SUPPORTS_SPARSE_FILES);
  ASSERT_TRUE(GetVolumeInformationW(u"K:\\", nullptr, 0, nullptr, nullptr, &flags, fs, 32));
  EXPECT_EQ(std::u16string(fs), u"FAT32");
  EXPECT_FALSE(flags & FILE_SUPPORTS_SPARSE_FILES);
  // A 3-character buffer cannot hold "Vol" and its null, so the call fails with ERROR_BAD_LENGTH.
  EXPECT_FALSE(GetVolumeInformationW(u"C:\\", name, 3, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
  EXPECT_FALSE(GetVolumeInformationW(u"X:\\", name, 32, nullptr, nullptr, nullptr, fs, 32));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(SetVolumeLabelW(u"C:\\", u"Work"));
  ASSERT_TRUE(GetVolumeInformationW(u"C:\\", name, 32, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(std::u16string(name), u"Work");
  // The ANSI form must return the same label and file system as the wide form.
  char nameA[32];
  char fsA[32];
  ASSERT_TRUE(GetVolumeInformationA("C:\\", nameA, 32, nullptr, nullptr, nullptr, fsA, 32));
  EXPECT_STREQ(nameA, "Work");
  EXPECT_STREQ(fsA, "NTFS");
}

TEST(DosDevices, FreeSpaceFromTheTableOrTheHostFolder) {
  testing::TempMachine machine;
  addFolder('C', machine.folder());
  DriveRecord d;
  d.letter = 'D';
  d.type = DRIVE_FIXED;
  d.fileSystem = "NTFS";
  // D has no host folder, so its sizes come from the record and its path may point below the root.
  // C has a host folder, so its sizes come from the host file system and are only bounded.
  d.freeBytes = 10ull << 32;  // needs all 64 bits
  d.totalBytes = 20ull << 32;
  ASSERT_TRUE(AddDrive(d));
  ULONGLONG avail = 0, total = 0, freeBytes = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"D:\\some\\dir\\", &avail, &total, &freeBytes));
  EXPECT_EQ(avail, 10ull << 32);
  EXPECT_EQ(total, 20ull << 32);
  EXPECT_EQ(freeBytes, 10ull << 32);
  DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"D:\\", &spc, &bps, &freeClusters, &clusters));
  // Clusters are 4096 bytes, so the free clusters are (10 << 32) / 4096 = 10 << 20, which still
  // fits a DWORD.
  EXPECT_EQ(spc * bps, 4096u);
  EXPECT_EQ(freeClusters, (10ull << 32) / 4096);
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, &total, nullptr));
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  // Y is not in the table, so the call fails.
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"Y:\\", &avail, &total, nullptr));
}

}  // namespace
}  // namespace lockvane::drives
