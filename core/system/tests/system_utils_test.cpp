/*
 * Tests the system utilities on a simulated machine: drives put into a drive table with host
 * folders, an in-memory registry, and volume services that a test can replace. SetUp installs the
 * default volume services and keeps the previous ones. TearDown puts those back, turns the
 * in-memory registry off and clears g_userHive, which ListDriveLetters consults. Tests cover drive
 * letters, drive kinds, version comparison, formatting, tree removal, the profile folder and
 * PathInFolder.
 */
#include "core/system/system_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/system/volume_services.h"
#include "platform/drives/drive_table.h"
#include "platform/module/module_file.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"

namespace fs = std::filesystem;
using lockvane::core::VolumeServices;

namespace {

// A fresh machine (drive table and registry) per test; every test starts
// from the real volume services and puts them back afterwards.
class SystemUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lockvane::registry::UseMemoryStore(true);
    // SetVolumeServices returns the services it replaces; they are kept so TearDown can restore
    // them.
    m_saved = lockvane::core::SetVolumeServices(lockvane::core::DefaultVolumeServices());
  }
  void TearDown() override {
    lockvane::core::SetVolumeServices(m_saved);
    lockvane::registry::UseMemoryStore(false);
    // The handle was closed by the test that opened it; clearing it keeps later tests from using
    // it.
    g_userHive = nullptr;
  }

  // disk -1 gives the drive no physical disk; drive F below shows how such a drive is judged.
  void addDrive(char letter, UINT type, const std::string& folder, bool sparse = true, int disk = -1) {
    lockvane::drives::DriveRecord drive;
    drive.letter = letter;
    drive.type = type;
    drive.fileSystem = "NTFS";
    drive.sparse = sparse;
    drive.hostFolder = folder;
    drive.physicalDrive = disk;
    ASSERT_TRUE(lockvane::drives::PutDrive(drive));
  }

  // A network letter is a subkey of "Network" named by the letter.
  void addNetworkLetter(HKEY hive, const char16_t* name) {
    HKEY key = nullptr;
    std::u16string path = std::u16string(u"Network\\") + name;
    ASSERT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }

  lockvane::testing::TempMachine m_machine;
  VolumeServices m_saved{};
};

TEST_F(SystemUtilsTest, ProgramFolderIsTheProgramsDirectoryWithItsSeparator) {
  // Fixes the program's file name, so the folder is everything up to and including the last
  // separator, "/opt/lockvane/bin/" (18 characters).
  lockvane::module::SetFileNameForTests("/opt/lockvane/bin/Lockvane4");
  char narrow[516];
  EXPECT_EQ(GetProgramFolderA(narrow), 1);
  EXPECT_STREQ(narrow, "/opt/lockvane/bin/");
  char16_t wide[32];
  EXPECT_EQ(GetProgramFolder(wide, 32), 1);
  EXPECT_EQ(std::u16string(wide), u"/opt/lockvane/bin/");
  // 18 characters and the NUL need 19 units.
  EXPECT_EQ(GetProgramFolder(wide, 18), 0);
  EXPECT_EQ(GetProgramFolder(wide, 19), 1);
  // A null name turns the fixed file name off again for later tests.
  lockvane::module::SetFileNameForTests(nullptr);
}

TEST_F(SystemUtilsTest, DriveLetterListsLeaveOutDisconnectedNetworkLetters) {
  addDrive('C', DRIVE_FIXED, m_machine.makeFolder("c"));
  addDrive('E', DRIVE_REMOVABLE, m_machine.makeFolder("e"));
  addNetworkLetter(HKEY_CURRENT_USER, u"G");
  addNetworkLetter(HKEY_CURRENT_USER, u"not-a-letter-key");  // too long for a letter

  char network[26];
  EXPECT_EQ(ListNetworkDriveLetters(nullptr, network), 0);
  // Only the one-character key counts as a letter.
  EXPECT_STREQ(network, "G");

  char used[26];
  ListDriveLetters(used, 1);
  // Letters in use come in alphabetical order: drives C and E, and the network letter G.
  EXPECT_STREQ(used, "CEG");
  char free[26];
  ListDriveLetters(free, 0);
  // C through Z less C, E and G.
  EXPECT_STREQ(free, "DFHIJKLMNOPQRSTUVWXYZ");
  char none[26] = "junk";
  // An unknown mode still writes an empty string over "junk".
  ListDriveLetters(none, 7);
  EXPECT_STREQ(none, "");
}

TEST_F(SystemUtilsTest, FreeLettersHonourTheConsoleUsersNetworkLetters) {
  HKEY users = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"ann", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &users, nullptr), 0);
  addNetworkLetter(users, u"h");
  RegCloseKey(users);
  // The main program holds the console user's hive opened for setting values only.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"ann", 0, KEY_SET_VALUE, &g_userHive), 0);
  char free[26];
  ListDriveLetters(free, 0);
  // A lowercase "h" key removes upper-case H from the free letters, and G stays free because this
  // test's own HKEY_CURRENT_USER has no G.
  EXPECT_EQ(std::strchr(free, 'H'), nullptr);
  EXPECT_NE(std::strchr(free, 'G'), nullptr);
  RegCloseKey(g_userHive);
}

TEST_F(SystemUtilsTest, NetworkLettersOfAHiveWithoutNetworkKey) {
  char letters[26] = "junk";
  // With no Network key the error comes back and the letters are still cleared.
  EXPECT_EQ(ListNetworkDriveLetters(HKEY_CURRENT_USER, letters), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_STREQ(letters, "");
}

TEST_F(SystemUtilsTest, RemovableTestByDriveTypeAndBus) {
  lockvane::drives::DiskRecord usbDisk;
  usbDisk.backing = m_machine.folder() + "/usb.img";
  usbDisk.usb = true;
  // AddDisk returns the disk's number, and a negative one on failure.
  const int usb = lockvane::drives::AddDisk(usbDisk);
  lockvane::drives::DiskRecord sataDisk;
  sataDisk.backing = m_machine.folder() + "/sata.img";
  const int sata = lockvane::drives::AddDisk(sataDisk);
  ASSERT_GE(usb, 0);
  ASSERT_GE(sata, 0);
  addDrive('D', DRIVE_FIXED, m_machine.makeFolder("d"), true, usb);   // USB hard disk
  addDrive('C', DRIVE_FIXED, m_machine.makeFolder("c"), true, sata);  // internal disk
  addDrive('E', DRIVE_REMOVABLE, m_machine.makeFolder("e"));
  addDrive('R', DRIVE_CDROM, m_machine.makeFolder("r"));
  addDrive('F', DRIVE_FIXED, m_machine.makeFolder("f"));  // no disk to ask

  const struct {
    WCHAR letter;
    int expected;
  } cases[] = {{u'D', 1}, {u'C', 0}, {u'E', 1}, {u'R', 2}, {u'F', 0}, {u'Q', 2}};
  for (const auto& c : cases) EXPECT_EQ(IsRemovableDrive(c.letter), c.expected) << static_cast<char>(c.letter);
}

TEST_F(SystemUtilsTest, SparseSupportFollowsTheVolumeFlags) {
  addDrive('C', DRIVE_FIXED, m_machine.makeFolder("c"), true);
  addDrive('E', DRIVE_REMOVABLE, m_machine.makeFolder("e"), false);
  EXPECT_TRUE(SupportsSparseFiles(u'C'));
  EXPECT_FALSE(SupportsSparseFiles(u'E'));
  // An unknown letter has no volume flags to report.
  EXPECT_FALSE(SupportsSparseFiles(u'Q'));
}

TEST_F(SystemUtilsTest, CompareVersionsTable) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"4.2.14.909", "4.2.15.1", -1}, {"4.2.14.909", "4.2.14", 0},     {"4.2.14.909", "4.2.14.909", 0},
      {"4.3.1.1", "4.2.14.909", 1},   {"4.0.1.1", "4.0.1.2", -1},      {"0.2.1.1", "4.2.1.1", 0},
      {"4.2.0.1", "4.2.1.1", 0},      {"10.1.1.1", "9.99.99.99", 1}, {"", "4.2.1.1", 0},
      {"4.2.1.1.7", "4.2.1.1", 0},    {"99999999999999.1.1.1", "1.1.1.1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  // Only the first 31 characters count.
  const std::string longer = "4.2.1." + std::string(25, '0') + "9";
  EXPECT_EQ(CompareVersions(longer.c_str(), "4.2.1.1"), 0);
}

TEST_F(SystemUtilsTest, FormatVolumeReportsTheRealOutcome) {
  // Statics, because a lambda without captures is needed to fit formatVolume.
  static int calls;
  static int lastMedia;
  static std::u16string lastFileSystem;
  static BOOL answer;
  calls = 0;
  VolumeServices services = lockvane::core::GetVolumeServices();
  services.formatVolume = [](char16_t, const char16_t* fileSystem, int media) -> BOOL {
    ++calls;
    lastMedia = media;
    lastFileSystem = fileSystem;
    return answer;
  };
  lockvane::core::SetVolumeServices(services);
  addDrive('M', DRIVE_FIXED, m_machine.makeFolder("m"));
  addDrive('N', DRIVE_REMOVABLE, m_machine.makeFolder("n"));
  addDrive('R', DRIVE_CDROM, m_machine.makeFolder("r"));

  answer = TRUE;
  // A lowercase letter is accepted. The test expects media 12 for a fixed drive and 11 for a
  // removable one.
  EXPECT_EQ(FormatVolume(u'm', u"NTFS"), 1);
  EXPECT_EQ(lastMedia, 12);
  EXPECT_EQ(lastFileSystem, u"NTFS");
  EXPECT_EQ(FormatVolume(u'N', u"NTFS"), 1);
  EXPECT_EQ(lastMedia, 11);
  answer = FALSE;
  EXPECT_EQ(FormatVolume(u'M', u"NTFS"), 0);  // a failed format is not a success
  // Three formats reached the service, the failed one included.
  EXPECT_EQ(calls, 3);

  // Refused before anything is formatted.
  EXPECT_EQ(FormatVolume(u'R', u"NTFS"), 0);
  EXPECT_EQ(FormatVolume(u'Q', u"NTFS"), 0);
  EXPECT_EQ(FormatVolume(u'1', u"NTFS"), 0);
  EXPECT_EQ(FormatVolume(u'M', nullptr), 0);
  EXPECT_EQ(FormatVolume(u'M', u""), 0);
  EXPECT_EQ(calls, 3);
}

TEST_F(SystemUtilsTest, FormatThroughTheMachineFailsOnADriveThatIsNoVirtualDisk) {
  // The machine's own format: a plain folder drive cannot be formatted, and
  // that failure is what FormatVolume reports.
  addDrive('M', DRIVE_FIXED, m_machine.makeFolder("m"));
  // No services are replaced here, so this goes through the defaults SetUp installed.
  EXPECT_EQ(FormatVolume(u'M', u"NTFS"), 0);
}

TEST_F(SystemUtilsTest, DeleteFolderTreeRemovesEverythingButNeverFollowsLinks) {
  const std::string box = m_machine.makeFolder("d/$QMLV");
  const std::string outside = m_machine.makeFolder("outside");
  std::ofstream(outside + "/keep.txt") << "keep";
  std::ofstream(box + "/a.vd") << "a";
  fs::create_directories(box + "/sub/deeper");
  std::ofstream(box + "/sub/deeper/b") << "b";
  // A read-only file is removed too.
  chmod((box + "/sub/deeper/b").c_str(), 0400);
  fs::create_directory_symlink(outside, box + "/link-to-outside");
  fs::create_symlink(outside + "/keep.txt", box + "/sub/file-link");
  // D's host folder is the machine folder's "d", so "D:\$QMLV" names box.
  addDrive('D', DRIVE_FIXED, m_machine.folder() + "/d");

  // 2 reports that the folder no longer exists.
  EXPECT_EQ(DeleteFolderTree(u"D:\\$QMLV"), 2);
  EXPECT_FALSE(fs::exists(box));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  // A missing folder, on a known and an unknown drive.
  EXPECT_EQ(DeleteFolderTree(u"D:\\$QMLV"), 2);
  // A drive not in the table also gives 2: the folder is not there.
  EXPECT_EQ(DeleteFolderTree(u"Q:\\$QMLV"), 2);
}

TEST_F(SystemUtilsTest, DeleteFolderTreeGivenALinkRemovesOnlyTheLink) {
  const std::string outside = m_machine.makeFolder("outside");
  std::ofstream(outside + "/keep.txt") << "keep";
  const std::string link = m_machine.folder() + "/link";
  fs::create_directory_symlink(outside, link);
  // Given the link itself, only the link goes.
  EXPECT_EQ(DeleteFolderTree(lockvane::text::Utf8ToUtf16(link).c_str()), 2);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

TEST_F(SystemUtilsTest, DeleteRegistryTreeRemovesNestedKeys) {
  for (const char16_t* path : {u"Software\\Tree\\A\\A1", u"Software\\Tree\\A\\A2\\Deep", u"Software\\Tree\\B",
                               u"Software\\Keep"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }
  // A trailing separator on the subkey is accepted.
  EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Tree\\"), 0);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree", 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Keep", 0, KEY_READ, &key), 0);
  RegCloseKey(key);
  // Deleting the tree once it is gone gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Tree"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SystemUtilsTest, DeleteRegistryTreeStopsAtADeniedChild) {
  for (const char16_t* path : {u"Software\\Tree\\Open", u"Software\\Tree\\Shut"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  }
  lockvane::registry::DenyKey(HKEY_LOCAL_MACHINE, u"Software\\Tree\\Shut");
  // The denied child makes the whole deletion fail.
  EXPECT_NE(DeleteRegistryTree(HKEY_LOCAL_MACHINE, u"Software\\Tree"), 0);
  lockvane::registry::ClearDeniedKeys();
  HKEY key = nullptr;
  // The denied child still exists once the denial is lifted.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree\\Shut", 0, KEY_READ, &key), 0);
  RegCloseKey(key);
}

TEST_F(SystemUtilsTest, ProfileFolderComesFromTheFavoritesShellFolder) {
  const std::string profile = m_machine.makeFolder("home/ann");
  // C's host folder is "home", so "C:\ann" names the profile folder created above.
  addDrive('C', DRIVE_FIXED, m_machine.folder() + "/home");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  const std::u16string favorites = u"C:\\ann\\Favorites";
  ASSERT_EQ(RegSetValueExW(key, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(favorites.c_str()),
                           static_cast<DWORD>((favorites.size() + 1) * 2)),
            0);
  char16_t folder[64];
  EXPECT_TRUE(GetProfileFolder(folder, 64, nullptr));
  // The profile folder is the Favorites path with its last name cut off.
  EXPECT_EQ(std::u16string(folder), u"C:\\ann");
  // "C:\ann" is six characters and needs seven units with its NUL.
  EXPECT_FALSE(GetProfileFolder(folder, 6, nullptr));  // does not fit

  const std::u16string gone = u"C:\\bob\\Favorites";
  ASSERT_EQ(RegSetValueExW(key, u"Favorites", 0, REG_SZ, reinterpret_cast<const BYTE*>(gone.c_str()),
                           static_cast<DWORD>((gone.size() + 1) * 2)),
            0);
  RegCloseKey(key);
  // C:\bob does not exist, so FALSE even though the text fits.
  EXPECT_FALSE(GetProfileFolder(folder, 64, nullptr));
}

// What counts as inside a folder: "x/../y" and a longer name beside it do
// not, the folder itself does.
TEST(PathInFolder, ComparesNormalFormsNameByName) {
  const struct {
    std::u16string path, folder;
    bool inside;
  } cases[] = {
      {u"/p/Data/a.lvb", u"/p/Data", true},
      {u"/p/Data/a.lvb", u"/p/Data/", true},
      {u"/p/Data", u"/p/Data/", true},
      {u"/p/Data/./sub/../a.lvb", u"/p/Data", true},
      {u"/p/Data/../a.lvb", u"/p/Data", false},
      {u"/p/DataX/a.lvb", u"/p/Data", false},
      {u"/p", u"/p/Data", false},
      {u"p/Data/a.lvb", u"p/Data", false},
      {u"", u"/p/Data", false},
      {u"/p/Data/a.lvb", u"", false},
  };
  // Relative paths and empty paths or folders are never inside.
  for (const auto& c : cases)
    EXPECT_EQ(lockvane::core::PathInFolder(c.path, c.folder), c.inside)
        << lockvane::text::Utf16ToUtf8(c.path) << " in " << lockvane::text::Utf16ToUtf8(c.folder);
}

}  // namespace
