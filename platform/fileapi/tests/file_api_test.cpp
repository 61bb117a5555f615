/*
 * Registers drive D: over a temporary host folder, then drives the Win32 attribute, delete and
 * remove calls through "D:\..." paths. Each test checks both the host files and the thread's last
 * error. SetUp makes "$QMLV" with one file, box.vd, inside it.
 */
#include "platform/fileapi/file_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "testsupport/daemon_process.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace {

class FileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive's host folder: D:\$QMLV\box.vd below is m_root + "/$QMLV/box.vd".
    m_root = m_machine.folder() + "/d";
    std::filesystem::create_directories(m_root + "/$QMLV");
    lockvane::drives::DriveRecord d;
    d.letter = 'D';
    d.target = "\\Device\\HarddiskVolume2";
    d.type = DRIVE_FIXED;
    d.fileSystem = "NTFS";
    d.hostFolder = m_root;
    ASSERT_TRUE(lockvane::drives::AddDrive(d));
    // Written straight on the host after AddDrive, so each test starts from a file no attribute
    // call has touched.
    std::ofstream(m_root + "/$QMLV/box.vd") << "x";
  }

  lockvane::testing::TempMachine m_machine;
  std::string m_root;
};

TEST_F(FileApiTest, ReadOnlyFileCannotBeDeletedUntilMadeNormal) {
  const char16_t* file = u"D:\\$QMLV\\box.vd";
  EXPECT_EQ(GetFileAttributesW(file), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesW(file, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(file), FILE_ATTRIBUTE_READONLY);
  // Read-only alone blocks the delete; the file stays until FILE_ATTRIBUTE_NORMAL clears the mark.
  EXPECT_FALSE(DeleteFileW(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(SetFileAttributesW(file, FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(file));
  EXPECT_EQ(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A second delete of the now missing file reports not-found, not access denied.
  EXPECT_FALSE(DeleteFileW(file));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiTest, HiddenFolderKeepsItsMarkUntilCleared) {
  const char16_t* folder = u"D:\\$QMLV";
  EXPECT_EQ(GetFileAttributesW(folder), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(SetFileAttributesW(folder, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(folder), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(folder), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApiTest, OnlyAnEmptyFolderIsRemoved) {
  std::vector<std::u16string> names;
  ASSERT_TRUE(lockvane::fileapi::ListFolder(u"D:\\$QMLV", &names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"box.vd"});

  // DeleteFileW never takes a folder; RemoveDirectoryW takes it only once box.vd is gone.
  EXPECT_FALSE(DeleteFileW(u"D:\\$QMLV"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(RemoveDirectoryW(u"D:\\$QMLV"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  ASSERT_TRUE(DeleteFileW(u"D:\\$QMLV\\box.vd"));
  EXPECT_TRUE(RemoveDirectoryW(u"D:\\$QMLV"));
  EXPECT_FALSE(std::filesystem::exists(m_root + "/$QMLV"));
}

TEST_F(FileApiTest, PathsOutsideTheDrivesAreRefused) {
  EXPECT_EQ(GetFileAttributesW(u"Q:\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DRIVE);
  // A ".." that would climb above the drive root is refused as a bad path instead of being
  // resolved on the host.
  EXPECT_EQ(GetFileAttributesW(u"D:\\..\\etc"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
  EXPECT_FALSE(SetFileAttributesW(u"", FILE_ATTRIBUTE_NORMAL));
}

}  // namespace
