/*
 * Runs each client's folder detection against a fake machine. The registry is an in-memory store,
 * the Windows version is pinned, and the console user's profile lives under a temporary machine
 * folder. CloudDetectTest creates that user's hive key, points g_userHive at it and publishes the
 * shell folders, and TearDown undoes each step in reverse. Each test then writes the client's
 * install markers and its settings file or database, and checks what the detect function returns
 * and when it refuses.
 */
#include "core/cloud/cloud_detect.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/system/system_utils.h"
#include "core/cloud/tests/support/base64_text.h"
#include "platform/drives/drive_table.h"
#include "testsupport/temp_machine.h"
#include "platform/osversion/os_version.h"
#include "platform/registry/registry_control.h"
#include "platform/shellfolders/shell_folders.h"
#include "platform/text/utf16.h"

namespace fs = std::filesystem;
using lockvane::text::Utf16ToUtf8;
using lockvane::text::Utf8ToUtf16;

namespace {

std::string base64(const std::string& in) { return lockvane::test::Base64Text(in); }

// A console user with a profile under the test's machine folder; the
// clients' settings are built into it by each test.
class CloudDetectTest : public ::testing::Test {
 protected:
  // The memory store is switched on before any key is created, so no test touches the real
  // registry. Version 6.1 with the version 6 profile layout is the default.
  void SetUp() override {
    lockvane::registry::UseMemoryStore(true);
    lockvane::osversion::SetVersionForTests(6, 1);
    m_profile = m_machine.makeFolder("Users/alice");
    fs::create_directories(m_profile + "/Favorites");
    // The detect functions reach the console user's settings through g_userHive, which is pointed
    // at this key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"alice", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hive, nullptr), 0);
    g_userHive = m_hive;
    publish(6);
  }
  void TearDown() override {
    // g_userHive is cleared before the key is closed, so nothing is left holding a closed handle.
    // Version 0.0 and the store switch are then reset for the next test.
    g_userHive = nullptr;
    RegCloseKey(m_hive);
    lockvane::osversion::SetVersionForTests(0, 0);
    lockvane::registry::UseMemoryStore(false);
  }

  // The major version picks the profile layout the shell folders describe; one test below
  // republishes with 5 to get the older layout.
  void publish(DWORD major) {
    ASSERT_EQ(lockvane::shellfolders::PublishShellFolders(m_hive, Utf8ToUtf16(m_profile), major), 0);
  }

  // A file (and its folders) under the machine folder; returns its path.
  std::string file(const std::string& relative, const std::string& bytes = "x") {
    // Parent folders are made first, and the default single byte gives an existing, non-empty
    // file.
    fs::path p = fs::path(m_machine.folder()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string folder(const std::string& relative) { return m_machine.makeFolder(relative); }

  // REG_SZ data is sized in bytes with its terminator, (size + 1) * 2, so "abc" is stored as 8
  // bytes.
  void setText(HKEY root, const std::u16string& subKey, const char16_t* name, const std::string& utf8) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0);
    const std::u16string text = Utf8ToUtf16(utf8);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              0);
    RegCloseKey(key);
  }

  void database(const std::string& path, const std::string& sql) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // The detect functions fill WCHAR buffers; converting to UTF-8 lets them be compared with the
  // std::string paths built here.
  std::string wide(const WCHAR* text) { return Utf16ToUtf8(text); }

  lockvane::testing::TempMachine m_machine;
  std::string m_profile;
  HKEY m_hive = nullptr;
};

// --- Dropbox --------------------------------------------------------------

class DropboxTest : public CloudDetectTest {
 protected:
  // The client counts as installed when its uninstall key in the user's hive names a folder
  // holding Dropbox.exe. The sync folder's name has a space and CJK characters.
  void SetUp() override {
    CloudDetectTest::SetUp();
    const std::string bin = folder("Users/alice/AppData/Roaming/Dropbox/bin");
    file("Users/alice/AppData/Roaming/Dropbox/bin/Dropbox.exe");
    setText(m_hive, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Dropbox", u"InstallLocation", bin);
    m_sync = folder("Users/alice/Dropbox 共用");
  }
  // host.db holds an arbitrary first line; detection uses the second, which is also the last.
  void hostDb(const std::string& second) {
    file("Users/alice/AppData/Roaming/Dropbox/host.db", "0123456789abcdef\n" + second + "\n");
  }
  std::string m_sync;
};

TEST_F(DropboxTest, FindsTheFolderOfTheSecondLine) {
  // The record carries the long-path prefix, which must be stripped from the result.
  hostDb(base64("\\\\?\\" + m_sync));
  WCHAR out[516] = {};
  ASSERT_TRUE(DetectDropboxFolder(out));
  EXPECT_EQ(wide(out), m_sync);  // without the long-path prefix
}

// Three records are refused: one with a '*' inserted at index 4, a well-formed one for a folder
// that does not exist, and a 2000-character line that readLastLine can only take in pieces.
TEST_F(DropboxTest, NotFound) {
  const struct {
    const char* why;
    std::string record;
  } cases[] = {
      {"character outside the alphabet", base64(m_sync).insert(4, "*")},
      {"folder does not exist", base64(m_machine.folder() + "/gone")},
      {"line longer than the buffer", std::string(2000, 'A')},
  };
  for (const auto& c : cases) {
    hostDb(c.record);
    WCHAR out[516] = u"kept";
    EXPECT_FALSE(DetectDropboxFolder(out)) << c.why;
  }
  // A good record is not enough once Dropbox.exe is gone.
  hostDb(base64(m_sync));
  fs::remove(m_machine.folder() + "/Users/alice/AppData/Roaming/Dropbox/bin/Dropbox.exe");
  WCHAR out[516];
  EXPECT_FALSE(DetectDropboxFolder(out)) << "client not installed";
}

// --- Google Drive ---------------------------------------------------------

class GoogleDriveTest : public CloudDetectTest {
 protected:
  void SetUp() override {
    CloudDetectTest::SetUp();
    // The install location is in the machine hive; the database sits under the profile's local
    // AppData and the sync folder exists.
    setText(HKEY_LOCAL_MACHINE, u"Software\\Google\\Drive", u"InstallLocation", folder("Program Files/Google/Drive"));
    m_db = m_profile + "/AppData/Local/Google/Drive/sync_config.db";
    m_sync = folder("Users/alice/Google 雲端硬碟");
  }
  std::string m_db;
  std::string m_sync;
};

TEST_F(GoogleDriveTest, ReadsTheOneRowWithBoundKey) {
  // A column named like the key: a query that quoted the key in double quotes
  // would compare against that column and pick the wrong row.
  database(m_db,
           "CREATE TABLE Data(entry_key TEXT, data_value TEXT, local_sync_root_path TEXT);"
           "INSERT INTO Data VALUES('local_sync_root_path', '\\\\?\\" + m_sync + "', 'x');"
           "INSERT INTO Data VALUES('decoy', '/decoy', 'decoy');");
  // An unchanged modification time shows the database is only read.
  const auto before = fs::last_write_time(m_db);
  char out[516] = {};
  ASSERT_TRUE(DetectGoogleDriveFolder(out));
  EXPECT_EQ(std::string(out), m_sync);
  EXPECT_EQ(fs::last_write_time(m_db), before);
}

// No rows, two matching rows, and one row with an empty value all count as not found.
TEST_F(GoogleDriveTest, NoneOrTwoRowsIsNotFound) {
  for (const std::string& rows : {std::string(""),
                                 "INSERT INTO Data VALUES('local_sync_root_path','" + m_sync + "');"
                                 "INSERT INTO Data VALUES('local_sync_root_path','" + m_sync + "');",
                                 std::string("INSERT INTO Data VALUES('local_sync_root_path','');")}) {
    // Removed first because CREATE TABLE fails on a database that already has the table.
    fs::remove(m_db);
    database(m_db, "CREATE TABLE Data(entry_key TEXT, data_value TEXT);" + rows);
    char out[516] = {};
    EXPECT_FALSE(DetectGoogleDriveFolder(out)) << rows;
  }
}

// --- OneDrive -------------------------------------------------------------

TEST_F(CloudDetectTest, OneDriveKeyFollowsTheWindowsVersion) {
  // On 6.3 the newer key is read; on 6.1 and 6.2 the older one is read, and the client program it
  // names is checked too.
  const std::string newer = folder("Users/alice/OneDrive");
  const std::string older = folder("Users/alice/SkyDrive");
  setText(m_hive, u"Software\\Microsoft\\Windows\\CurrentVersion\\SkyDrive", u"UserFolder", newer);
  setText(m_hive, u"Software\\Microsoft\\SkyDrive", u"UserFolder", older);
  setText(m_hive, u"Software\\Microsoft\\SkyDrive", u"CurrentVersionPath", file("Program Files/SkyDrive/SkyDrive.exe"));

  const struct {
    DWORD minor;
    std::string expected;
  } cases[] = {{3, newer}, {1, older}, {2, older}};
  for (const auto& c : cases) {
    lockvane::osversion::SetVersionForTests(6, c.minor);
    char out[516] = {};
    ASSERT_TRUE(DetectOneDriveFolder(out)) << "6." << c.minor;
    EXPECT_EQ(std::string(out), c.expected) << "6." << c.minor;
  }
  // Before 6.3 the client program must still be there.
  setText(m_hive, u"Software\\Microsoft\\SkyDrive", u"CurrentVersionPath", m_machine.folder() + "/gone.exe");
  // The loop left the version at 6.2, so the missing program makes detection fail; on 6.3 the
  // program is not looked for.
  char out[516] = {};
  EXPECT_FALSE(DetectOneDriveFolder(out));
  lockvane::osversion::SetVersionForTests(6, 3);
  EXPECT_TRUE(DetectOneDriveFolder(out));
}

// --- SugarSync ------------------------------------------------------------

TEST_F(CloudDetectTest, SugarSyncOnlyInProgramFilesX86OfTheWindowsDrive) {
  // The system drive is recorded as a fixed NTFS drive backed by a host folder, so paths on that
  // drive land inside the machine folder.
  lockvane::drives::DriveRecord system;
  system.letter = lockvane::drives::SystemDriveLetter();
  system.type = 3;  // fixed
  system.fileSystem = "NTFS";
  system.hostFolder = folder("drive-system");
  ASSERT_TRUE(lockvane::drives::PutDrive(system));
  const std::string sync = folder("Users/alice/SugarSync 同步");
  setText(m_hive, u"Software\\Sharpcast\\SugarSync\\General", u"DefaultSyncFolderPath", sync);

  char out[516] = {};
  file("drive-system/Program Files/SugarSync/SugarSync.exe");
  // A program under Program Files alone is not enough; only the Program Files (x86) copy counts.
  EXPECT_FALSE(DetectSugarSyncFolder(out));
  file("drive-system/Program Files (x86)/SugarSync/SugarSync.exe");
  ASSERT_TRUE(DetectSugarSyncFolder(out));
  EXPECT_EQ(std::string(out), sync);
}

// --- Box ------------------------------------------------------------------

TEST_F(CloudDetectTest, BoxBothClientGenerations) {
  WCHAR out[516] = {};
  // With no install path in the machine hive, nothing is found.
  EXPECT_FALSE(DetectBoxFolder(out));

  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Box\\BoxSync", u"InstallPath", folder("Program Files/Box/Box Sync"));
  // The older client's folder is Box Sync joined to the profile path, and the same result comes on
  // version 10.
  ASSERT_TRUE(DetectBoxFolder(out));
  EXPECT_EQ(wide(out), m_profile + "/Box Sync");
  lockvane::osversion::SetVersionForTests(10, 0);  // no profile layout needed here
  ASSERT_TRUE(DetectBoxFolder(out));
  EXPECT_EQ(wide(out), m_profile + "/Box Sync");
  lockvane::osversion::SetVersionForTests(6, 1);

  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Box.net\\BoxSync", u"InstallPath", folder("Program Files/Box.net"));
  // Once the newer client's key exists its settings file is required, even though the older
  // client's key is still set.
  EXPECT_FALSE(DetectBoxFolder(out)) << "newer client without its settings file";
  const std::string root = m_machine.folder() + "/李的 Box";  // not tested for existence
  file("Users/alice/AppData/Roaming/Box Desktop/LastLoggedInUserInfo.xml",
       "<?xml version=\"1.0\"?><LastLoggedInUser Name=\"li\" RootSyncFolderLocation=\"" + root + "\" />");
  ASSERT_TRUE(DetectBoxFolder(out));
  // The root comes from the XML attribute, and My Box Files is joined to it.
  EXPECT_EQ(wide(out), root + "/My Box Files");
}

// --- KuaiPan --------------------------------------------------------------

TEST_F(CloudDetectTest, KuaiPanInBothProfileLayouts) {
  // The install root sits under the 32-bit view key in the machine hive, and BindPath comes from
  // the client's settings database.
  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\KLive", u"InstallRoot", folder("Program Files/Kingsoft/KLive"));
  const std::string sync = "E:\\金山快盘\\alice";  // not tested for existence
  const std::string fill = "CREATE TABLE config(field TEXT, value TEXT); INSERT INTO config VALUES('BindPath','" +
                           sync + "'); INSERT INTO config VALUES('Other','x');";
  database(m_profile + "/AppData/Roaming/Kingsoft/klive/settings.db", fill);
  WCHAR out[516] = {};
  // On success the return value is the folder's length in UTF-16 units, not just a flag.
  EXPECT_EQ(DetectKuaiPanFolder(out), static_cast<int>(Utf8ToUtf16(sync).size()));
  EXPECT_EQ(wide(out), sync);

  // On 5.1 with the older layout, the database is looked for under Application Data. The
  // AppData/Roaming copy is ignored until one is written there.
  lockvane::osversion::SetVersionForTests(5, 1);
  publish(5);
  EXPECT_EQ(DetectKuaiPanFolder(out), 0) << "the older layout keeps it elsewhere";
  database(m_profile + "/Application Data/Kingsoft/klive/settings.db", fill);
  EXPECT_GT(DetectKuaiPanFolder(out), 0);

  // The Application Data copy is still there, yet 10.0 finds nothing.
  lockvane::osversion::SetVersionForTests(10, 0);
  EXPECT_EQ(DetectKuaiPanFolder(out), 0) << "unknown layout";
}

// --- Kanbox ---------------------------------------------------------------

TEST_F(CloudDetectTest, KanboxValueComesBackUnescaped) {
  // The install marker is an uninstaller program that must exist. The folder comes from the
  // bind_sync_directory member of the Local State JSON.
  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Wow6432Node\\Kanbox Network\\Kanbox", u"UninstallString",
          file("Program Files/Kanbox/uninst.exe"));
  file("Users/alice/AppData/Roaming/Kanbox Network/Kanbox/User Data/Local State",
       R"({"browser": {"x": 1}, "bind_sync_directory": "D:\\\\Kanbox\\\\\u9177\u76d8 box", "other": "y"})");
  WCHAR out[516] = {};
  ASSERT_TRUE(DetectKanboxFolder(out));
  EXPECT_EQ(std::u16string(out), u"D:\\\\Kanbox\\\\酷盘 box");
}

// --- 360 cloud ------------------------------------------------------------

TEST_F(CloudDetectTest, CloudFolders360LeaveOutTheSyncPathItself) {
  // The install location is under the 32-bit view uninstall key. lastqid in the global config.ini
  // picks the per-account folder, whose config.ini holds syncpath and the '|'-separated
  // syncpathwangpan list.
  setText(HKEY_LOCAL_MACHINE,
          u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\360云盘（网盘版）",
          u"InstallLocation", folder("Program Files/360云盘"));
  file("Users/alice/AppData/Roaming/360CloudWin2/config.ini", "[global]\r\nlastqid=12345\r\n");
  file("Users/alice/AppData/Roaming/360CloudWin2/12345/config.ini",
       "[user]\r\nsyncpath=D:\\360云盘\\\r\nsyncpathwangpan=D:\\360云盘\\|工作|私人|\r\n");
  int count = 0;
  // The test takes ownership of the returned array and frees it with delete[].
  std::unique_ptr<WCHAR[]> list(Detect360CloudFolder(&count));
  ASSERT_TRUE(list);
  // The entry equal to syncpath is left out and the others get it in front; count 3 is the number
  // of '|' characters in the list.
  EXPECT_EQ(std::u16string(list.get()), u"D:\\360云盘\\工作|D:\\360云盘\\私人|");
  EXPECT_EQ(count, 3);

  file("Users/alice/AppData/Roaming/360CloudWin2/12345/config.ini",
       "[user]\r\nsyncpath=D:\\360\\\r\nsyncpathwangpan=Mine|\r\n");
  list.reset(Detect360CloudFolder(&count));
  ASSERT_TRUE(list);
  // A single-bar list gives one folder with no trailing bar.
  EXPECT_EQ(std::u16string(list.get()), u"D:\\360\\Mine");
  EXPECT_EQ(count, 1);

  file("Users/alice/AppData/Roaming/360CloudWin2/config.ini", "[global]\r\nlastqid=99\r\n");
  EXPECT_EQ(Detect360CloudFolder(&count), nullptr) << "no folder for that user";
}

// --- ASUS WebStorage ------------------------------------------------------

TEST_F(CloudDetectTest, AsusWebStorageReadsTheConsoleUsersSettings) {
  // Every value lives in the console user's hive: PATH is the install folder, and CurrentUser
  // names the subkey whose BackupSetting holds MainSyncFolder.
  const std::u16string key = u"Software\\ECAREME\\OmniStore\\yostore";
  setText(m_hive, key, u"PATH", folder("Program Files/ASUS WebStorage"));
  setText(m_hive, key, u"CurrentUser", "bob@example");
  setText(m_hive, key + u"\\bob@example\\BackupSetting", u"MainSyncFolder", "D:\\華碩\\MySyncFolder");
  WCHAR out[516] = {};
  ASSERT_TRUE(DetectAsusWebStorageFolder(out));
  EXPECT_EQ(wide(out), "D:\\華碩\\MySyncFolder");

  // Without the console user's hive the settings are not looked for in the
  // process's own.
  g_userHive = nullptr;
  setText(HKEY_CURRENT_USER, key, u"PATH", folder("Program Files/ASUS WebStorage"));
  setText(HKEY_CURRENT_USER, key, u"CurrentUser", "bob@example");
  setText(HKEY_CURRENT_USER, key + u"\\bob@example\\BackupSetting", u"MainSyncFolder", "D:\\x");
  EXPECT_FALSE(DetectAsusWebStorageFolder(out));
}

TEST_F(CloudDetectTest, RegistryPathExistsNeedsAnExistingPath) {
  // Three values under one key: an existing folder, an absent one, and a 601-character path.
  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"Here", folder("here"));
  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"Gone", m_machine.folder() + "/gone");
  setText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", u"Long", "/" + std::string(600, 'x'));
  EXPECT_TRUE(RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", "Here"));
  EXPECT_FALSE(RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", "Gone"));
  EXPECT_FALSE(RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", "Long"));
  // A missing value and a missing key both give false.
  EXPECT_FALSE(RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\T", "Missing"));
  EXPECT_FALSE(RegistryPathExists(HKEY_LOCAL_MACHINE, u"SOFTWARE\\None", "Here"));
}

}  // namespace
