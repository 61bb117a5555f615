// The console user's folders and what that user may see, with "nobody" at
// the console and folders of root's that nobody may or may not open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/drives/drive_table.h"
#include "platform/userfolders/user_folders.h"
#include "platform/text/utf16.h"
#include "testsupport/hung_mount.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_machine.h"

namespace lockvane::userfolders {
namespace {

namespace fs = std::filesystem;

class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders another user may not open";
    std::ofstream(machine.path() / "console_user") << "nobody\n";
    // nobody passes through the machine folder to the tree below it.
    chmod(machine.folder().c_str(), 0755);
    tree = machine.makeFolder("tree");
    chmod(tree.c_str(), 0755);
    for (const char* open : {"Work", "Photos"}) fs::create_directories(tree + "/" + open);
    fs::create_directories(tree + "/RootOnly/Inner");
    chmod((tree + "/RootOnly").c_str(), 0700);
    fs::create_directories(tree + "/.cache");
    std::ofstream(tree + "/notes.txt") << "x";
    fs::create_symlink("/root", tree + "/LinkToRoot");
  }
  lockvane::testing::TempMachine machine;
  std::string tree;
};

TEST_F(UserFoldersTest, OnlyFoldersTheConsoleUserMayOpenAreListed) {
  std::vector<std::u16string> names;
  ASSERT_TRUE(ListConsoleUserSubfolders(text::Utf8ToUtf16(tree), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Photos", u"Work"}));
  // Root's own folder cannot be listed, nor anything below it.
  EXPECT_FALSE(ListConsoleUserSubfolders(text::Utf8ToUtf16(tree + "/RootOnly"), &names));
  EXPECT_FALSE(ConsoleUserMaySee(text::Utf8ToUtf16(tree + "/RootOnly/Inner")));
  EXPECT_TRUE(ConsoleUserMaySee(text::Utf8ToUtf16(tree + "/Work")));
  EXPECT_FALSE(ListConsoleUserSubfolders(u"/root", &names));
}

// Files as each viewer sees them: the console user gets what that user may
// read; the program (root) also what is root's alone. Links and dot-names
// are never listed.
TEST_F(UserFoldersTest, FilesAreListedAsTheViewerMayReadThem) {
  std::ofstream(tree + "/secret.lvb") << "x";
  chmod((tree + "/secret.lvb").c_str(), 0600);
  std::ofstream(tree + "/.hidden.lvb") << "x";
  fs::create_symlink(tree + "/notes.txt", tree + "/link.txt");
  std::ofstream(tree + "/RootOnly/kept.lvb") << "x";
  const struct {
    Viewer viewer;
    std::vector<std::u16string> folders;
    std::vector<std::u16string> files;
    bool listsRootOnly;
  } cases[] = {
      {Viewer::kConsoleUser, {u"Photos", u"Work"}, {u"notes.txt"}, false},
      {Viewer::kProgram, {u"Photos", u"RootOnly", u"Work"}, {u"notes.txt", u"secret.lvb"}, true},
  };
  for (const auto& k : cases) {
    std::vector<std::u16string> folders, files;
    ASSERT_TRUE(ListFolder(text::Utf8ToUtf16(tree), k.viewer, &folders, &files));
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(folders, k.folders);
    EXPECT_EQ(files, k.files);
    EXPECT_EQ(ListFolder(text::Utf8ToUtf16(tree + "/RootOnly"), k.viewer, &folders, &files), k.listsRootOnly);
    EXPECT_EQ(MaySee(text::Utf8ToUtf16(tree + "/RootOnly/Inner"), k.viewer), k.listsRootOnly);
  }
}

TEST_F(UserFoldersTest, TheDesktopAndDocumentsAreTheUsersXdgFoldersAndNobodyAtTheConsoleGivesNone) {
  std::u16string desktop, documents;
  ASSERT_TRUE(ConsoleUserFolders(&desktop, &documents));
  EXPECT_EQ(desktop, u"/nonexistent/Desktop");
  EXPECT_EQ(documents, u"/nonexistent/Documents");
  std::ofstream(machine.path() / "console_user") << "no-such-user-here\n";
  EXPECT_FALSE(ConsoleUserFolders(&desktop, &documents));
  std::vector<std::u16string> names;
  EXPECT_FALSE(ListConsoleUserSubfolders(text::Utf8ToUtf16(tree), &names));
}

// The user's folder settings are the user's file: whatever it is made into,
// root reads it with the user's rights, never blocks on it, never reads more
// than a settings file holds, and falls back to the plain folders.
TEST_F(UserFoldersTest, TheUsersFolderSettingsAreReadWithTheirRightsWhateverTheyHold) {
  const std::string home = tree + "/home";
  testing::ScratchUser person("lvufu", home);
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  const std::string config = home + "/.config";
  const std::string settings = config + "/user-dirs.dirs";
  const std::string secret = tree + "/secret-dirs";
  std::ofstream(secret) << "XDG_DESKTOP_DIR=\"/root/Desktop\"\n";
  chmod(secret.c_str(), 0600);
  const std::string fallbackDesktop = home + "/Desktop";
  const struct {
    const char* name;
    std::function<void()> plant;
    std::string desktop;
  } cases[] = {
      {"plain file", [&] { std::ofstream(settings) << "# made by xdg\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"; },
       home + "/Bureau"},
      {"folder with a closing slash", [&] { std::ofstream(settings) << "XDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n"; },
       home + "/Bureau"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(settings.c_str(), 0644), 0); }, fallbackDesktop},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }, fallbackDesktop},
      {"link to root's file", [&] { fs::create_symlink(secret, settings); }, fallbackDesktop},
      {"huge file",
       [&] {
         std::ofstream(settings) << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
         ASSERT_EQ(truncate(settings.c_str(), 4LL << 30), 0);
       },
       fallbackDesktop},
      {"folder a link", [&] {
         fs::remove_all(config);
         fs::create_directories(home + "/elsewhere");
         std::ofstream(home + "/elsewhere/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
         fs::create_symlink(home + "/elsewhere", config);
       },
       fallbackDesktop},
  };
  for (const auto& c : cases) {
    fs::remove_all(config);
    fs::create_directories(config);
    c.plant();
    for (const auto& entry : fs::recursive_directory_iterator(home))
      lchown(entry.path().c_str(), person.uid(), person.gid());
    std::u16string desktop, documents;
    ASSERT_TRUE(ConsoleUserFolders(&desktop, &documents)) << c.name;
    EXPECT_EQ(text::Utf16ToUtf8(desktop), c.desktop) << c.name;
    EXPECT_EQ(text::Utf16ToUtf8(documents), home + "/Documents") << c.name;
  }
}

TEST_F(UserFoldersTest, ASyncFolderIsARealFolderOfTheUsersOutsideTheMachineFolder) {
  const std::string outside = tree + "/../../lv-sync-" + std::to_string(getpid());
  fs::create_directories(outside + "/Mine");
  chmod(outside.c_str(), 0755);
  ASSERT_EQ(chown((outside + "/Mine").c_str(), 65534, 65534), 0);
  fs::create_directories(outside + "/Shared");
  chmod((outside + "/Shared").c_str(), 0777);
  fs::create_directories(outside + "/Roots");
  fs::create_symlink(outside + "/Mine", outside + "/Link");
  struct Case {
    std::string folder;
    SyncFolderCheck expected;
  };
  const Case cases[] = {
      {outside + "/Mine", SyncFolderCheck::kOk},
      {outside + "/Shared", SyncFolderCheck::kOk},
      {outside + "/Roots", SyncFolderCheck::kNotWritable},
      {outside + "/Link", SyncFolderCheck::kLink},
      {outside + "/Link/", SyncFolderCheck::kLink},
      {outside + "/Missing", SyncFolderCheck::kMissing},
      {tree + "/Work", SyncFolderCheck::kInsideMachine},
      {outside + "/Mine/$LockvaneSafetybox_A1B2C3", SyncFolderCheck::kInsideBox},
      {outside + "/Cloud/Sync", SyncFolderCheck::kInsideBox},
  };
  fs::create_directories(outside + "/Mine/$LockvaneSafetybox_A1B2C3");
  fs::create_directories(outside + "/Cloud/Sync");
  // The cloud drive's letter, its files shown where it is mounted.
  drives::DriveRecord cloud;
  cloud.letter = 'Q';
  cloud.target = "\\Device\\Volume{dokan}\\Q";
  cloud.type = 3;
  cloud.hostFolder = outside + "/Cloud";
  ASSERT_TRUE(drives::PutDrive(cloud));
  for (const Case& c : cases) {
    EXPECT_EQ(CheckConsoleUserSyncFolder(text::Utf8ToUtf16(c.folder)), c.expected) << c.folder;
  }
  fs::remove_all(outside);
}

// A box folder is made as the person at the console, only in a real folder
// of theirs, and theirs alone whatever the umask: not in another account's
// folder they may write (said apart from the other refusals, so the person
// can be told why), not through a link, and not by waiting on a file
// system mounted there.
TEST_F(UserFoldersTest, AFolderIsMadeAsThePersonOnlyInTheirOwnRealFolder) {
  testing::ScratchUser person("lvufm");
  testing::ScratchUser other("lvufo");
  ASSERT_TRUE(person.made() && other.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  const std::string mine = tree + "/MineSync";
  const std::string theirs = tree + "/TheirSync";
  const std::string planted = tree + "/PlantedSync";
  const std::string stuckAt = tree + "/StuckSync";
  for (const std::string& folder : {mine, theirs, planted, stuckAt}) fs::create_directories(folder);
  for (const std::string& folder : {mine, planted, stuckAt})
    ASSERT_EQ(chown(folder.c_str(), person.uid(), person.gid()), 0);
  ASSERT_EQ(chown(theirs.c_str(), other.uid(), other.gid()), 0);
  chmod(theirs.c_str(), 0777);
  // Another account's folder of the box's name, put in the person's sync folder.
  fs::create_directories(planted + "/$LockvaneSafetybox_A1B2C3");
  ASSERT_EQ(chown((planted + "/$LockvaneSafetybox_A1B2C3").c_str(), other.uid(), other.gid()), 0);
  fs::create_symlink(mine, tree + "/LinkSync");
  testing::HungMount stuck(stuckAt, person.uid(), person.gid());
  ASSERT_TRUE(stuck.mounted()) << std::strerror(errno);
  const struct {
    std::string folder;
    FolderMade made;
  } cases[] = {
      {theirs, FolderMade::kNotOwner},
      {planted, FolderMade::kNotOwner},
      {tree + "/LinkSync", FolderMade::kLink},
      {tree + "/MissingSync", FolderMade::kMissing},
      {stuckAt, FolderMade::kNoAnswer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeOwnFolderAsPerson(text::Utf8ToUtf16(c.folder), u"$LockvaneSafetybox_A1B2C3"), c.made) << c.folder;
  }
  EXPECT_FALSE(fs::exists(theirs + "/$LockvaneSafetybox_A1B2C3"));
  const mode_t umaskBefore = umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    umask(mask);
    const std::string made = mine + "/$LockvaneSafetybox_A1B2C3";
    fs::remove_all(made);
    EXPECT_EQ(MakeOwnFolderAsPerson(text::Utf8ToUtf16(mine), u"$LockvaneSafetybox_A1B2C3"), FolderMade::kMade);
    struct stat st {};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, person.uid());
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "umask " << mask;
  }
  umask(umaskBefore);
}

TEST_F(UserFoldersTest, AFileIsSavedWithTheConsoleUsersRightsAndOwnedByThatUser) {
  const std::string source = tree + "/payload.bin";
  std::ofstream(source) << "setup bytes";
  chmod(source.c_str(), 0600);  // root's own: the copy reads it before the switch
  const std::string mine = tree + "/Mine";
  fs::create_directories(mine);
  ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(CopyFileAsConsoleUser(source, text::Utf8ToUtf16(mine), u"Setup.exe"));
  struct stat st {};
  ASSERT_EQ(stat((mine + "/Setup.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  std::ifstream copied(mine + "/Setup.exe");
  std::string content((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "setup bytes");

  // Where the user may not write, nothing is written; names must be plain.
  EXPECT_FALSE(CopyFileAsConsoleUser(source, text::Utf8ToUtf16(tree + "/Work"), u"Setup.exe"));
  EXPECT_FALSE(fs::exists(tree + "/Work/Setup.exe"));
  for (const char16_t* bad : {u"../Setup.exe", u"a/b", u"a\\b", u"..", u""})
    EXPECT_FALSE(CopyFileAsConsoleUser(source, text::Utf8ToUtf16(mine), bad)) << text::Utf16ToUtf8(bad);
}

}  // namespace
}  // namespace lockvane::userfolders
