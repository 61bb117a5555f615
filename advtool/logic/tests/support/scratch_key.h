#pragma once
// The scratch machine the tool's tests work on: a key made by lvmachine and
// given its first password as the main program's set-up does, its backup
// file, the machine's drive C:, and a locked box of the key's token holding
// one file. The test's target defines LVMACHINE; every step asserts, so
// callers wrap them in ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/keys/block_crypto.h"
#include "core/keys/key_derivation.h"
#include "core/localbox/safety_box_container.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "core/system/system_utils.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/text/utf16.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/shell.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advtool::test {

// A factory key in `machineFolder`/`image`, plugged on `letter`.
inline void PlugFactoryKey(const std::string& machineFolder, const std::string& image, char letter,
                           const std::string& serial) {
  std::string out;
  ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " create-key '" + machineFolder + "/" + image +
                                  "' --letter " + letter + " --serial " + serial + " 2>&1",
                              &out),
            0)
      << out;
}

// The one factory key plugged gets its first password and hint; with a
// `backup` path, its backup file is written there.
inline void SetKeyPassword(const char* password, const char16_t* hint, const std::u16string& backup = u"") {
  PendlinkContext* context = nullptr;
  ASSERT_TRUE(FindFactoryKey(&context));
  const int set = SetFirstKeyPassword(context, password, hint);
  const int written = backup.empty() ? 1 : WriteBackupFileFromKey(context, backup.c_str());
  FreeFactoryKeyContext(context);
  ASSERT_EQ(set, 1);
  ASSERT_EQ(written, 1) << text::Utf16ToUtf8(backup);
}

// Both at once: a key with a password, and its backup when asked for.
inline void MakeKeyWithPassword(const std::string& machineFolder, const std::string& image, char letter,
                                const std::string& serial, const char* password, const char16_t* hint,
                                const std::u16string& backup = u"") {
  ASSERT_NO_FATAL_FAILURE(PlugFactoryKey(machineFolder, image, letter, serial));
  ASSERT_NO_FATAL_FAILURE(SetKeyPassword(password, hint, backup));
}

// The backup's record and the master key its password unwraps.
inline void ReadBackupKey(const std::u16string& backup, const char* password, BackupRecord* record,
                          BYTE master[32]) {
  ASSERT_EQ(ReadBackupFile(backup.c_str(), record), 0u) << text::Utf16ToUtf8(backup);
  ASSERT_TRUE(UnwrapMasterKey(password, record->wrappedMasterKey, master));
}

// A token identity as a box container's name: 40 upper-case hex digits.
inline std::string IdentityHex(const BYTE identity[20]) {
  std::string name;
  char two[3];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(two, sizeof two, "%02X", identity[i]);
    name += two;
  }
  return name;
}

// Drive C:, a fixed NTFS drive on `hostFolder`, with the boxes' $QMLV folder.
inline void PutDriveC(const std::string& hostFolder) {
  std::filesystem::create_directories(hostFolder + "/$QMLV");
  drives::DriveRecord d = testing::FixedNtfsDrive('C', hostFolder);
  d.sparse = true;
  ASSERT_TRUE(drives::PutDrive(d));
}

// The token's box on C: holding note.txt with `note`, made and locked as the
// main program does (the virtual-disk driver must be running). Its
// container path goes to `container` when asked for.
inline void MakeLockedBox(const BackupRecord& record, const BYTE master[32], const std::string& note,
                          std::u16string* container = nullptr) {
  const std::u16string path = u"C:\\$QMLV\\" + text::Utf8ToUtf16(IdentityHex(record.identity)) + u".vd";
  if (container != nullptr) *container = path;
  SafetyBoxTrailer trailer{};
  std::memcpy(trailer.tag, SAFETY_BOX_TRAILER_TAG, 8);
  std::memcpy(trailer.tokenIdentity, record.identity, 20);
  trailer.driveKind = 1;
  ASSERT_EQ(core::Sha1Digest(master, 32, trailer.masterKeyDigest), 0);
  ASSERT_EQ(CreateSafetyBoxImage(path.c_str(), 32, &trailer), 0u);
  ASSERT_EQ(QM_VirtualDiskMount(0, 0, 0, 0, path.c_str(), 0, 2, master, 32, 2, 'M', 0, 0, nullptr, 0), 1);
  const bool formatted = FormatVolume(u'M', u"NTFS") == 1;
  std::string host;
  const bool written = formatted && drives::ToHostPath(std::string_view("M:\\note.txt"), &host) &&
                       static_cast<bool>(std::ofstream(host) << note);
  ASSERT_NE(QM_VirtualDiskUmount('M', 0), 0);
  ASSERT_TRUE(formatted);
  ASSERT_TRUE(written) << host;
}

}  // namespace lockvane::advtool::test
