/*
 * Tests the backup dialog and its silent export against an in-memory disk and recorded controls,
 * then, as root only, the default writer and folder browser services. FakeDisk answers every
 * BackupServices call from sets and flags and records writes and log lines. The fixture builds the
 * dialog on those services, hands it the token and initialises it on FakeControls. Tests then
 * drive it through OnCommand and read the controls, the message boxes shown and the end code.
 */
#include "mainapp/dialogs/backup_dialog.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/program_folder.h"
#include "core/system/volume_services.h"
#include "core/keys/key_derivation.h"
#include "core/records/token_store.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp::test {
namespace {

// A folder tree as a set of paths; writes recorded.
struct FakeDisk {
  // Paths that exist. Both fileExists and write consult it, and each write adds its path, so a
  // later name check sees it.
  std::set<std::u16string> files;
  // False makes createFolder refuse with EACCES, leaving the dialog no default folder.
  bool canMakeData = true;
  // Set by the first successful createFolder. Later calls get EEXIST, and fileExists then reports
  // the Data folder.
  bool dataExists = false;
  struct Write {
    std::u16string path;
    std::u16string hint;
    // TRUE in the writes made under the master password, FALSE under a backup password of its own.
    BOOL own;
    // Copied from the password pointer, and empty when that pointer is null.
    std::string password;
    bool replace;
  };
  std::vector<Write> writes;
  std::vector<std::u16string> log;
  // Names another writer takes between the dialog's check and its write.
  std::set<std::u16string> takenMeanwhile;
  // The folder chooseFolder hands back; empty means the browser gives none.
  std::u16string chosenFolder;
  bool okWithNothingChosen = false;  // the browser's OK with no folder selected

  // The lambdas capture this, so the disk must outlive any dialog built on them. The fixture
  // declares disk before dialog for that reason.
  BackupServices services() {
    BackupServices s;
    // Ends in a backslash. The dialog appends Data to it, as createFolder's check shows.
    s.programFolder = [] { return std::u16string(u"C:\\Program\\"); };
    // Returns 0 when the folder is made, EEXIST when it is already there and EACCES when refused.
    // The check fails the test if any other folder is asked for.
    s.createFolder = [this](const std::u16string& folder) {
      EXPECT_EQ(folder, u"C:\\Program\\Data");
      if (dataExists) return EEXIST;
      if (!canMakeData) return EACCES;
      dataExists = true;
      return 0;
    };
    // Without a chosen folder it leaves out untouched and returns okWithNothingChosen, so true
    // here means an OK with no folder.
    s.chooseFolder = [this](const std::u16string&, const std::u16string&, const std::u16string&, std::u16string* out) {
      if (chosenFolder.empty()) return okWithNothingChosen;
      *out = chosenFolder;
      return true;
    };
    s.fileExists = [this](const std::u16string& path) { return files.count(path) != 0 || (path == u"C:\\Program\\Data" && dataExists); };
    s.write = [this](const std::u16string& path, const TokenInfo&, const char16_t* hint, BOOL own, const char* password,
                     bool replace) {
      // A name taken meanwhile lands in files only at this point, after the dialog's own check, so
      // this very write meets it.
      if (takenMeanwhile.erase(path) != 0) files.insert(path);
      // Returns -1 for a taken name without replace; the dialog answers that with the overwrite
      // question. 1 means success.
      if (!replace && files.count(path) != 0) return -1;
      writes.push_back({path, hint, own, password != nullptr ? password : "", replace});
      files.insert(path);
      return 1;
    };
    s.userLog = [this](const std::u16string& line) { log.push_back(line); };
    // Fields are year, month, day of week and day. The file name takes year, month and day as
    // eight digits, so the 1 in third place never shows in it.
    s.today = [] { return SYSTEMTIME{2026, 12, 1, 14, 0, 0, 0, 0}; };
    return s;
  }
};

// Every test starts from serial SN42, so the default name is the Data folder, then LV_SN42_,
// today's eight digits and .lvb.
class BackupDialogTest : public DialogTest {
 protected:
  // Copies the hint as UTF-16 units without a terminator, relying on token{} having zeroed the
  // rest of the field.
  void SetUp() override {
    DialogTest::SetUp();
    std::strcpy(token.deviceSerial, "SN42");
    std::u16string hint = u"token hint";
    std::memcpy(token.hint, hint.data(), hint.size() * 2);
  }
  // SetToken must come before InitDialog, which reads the serial and the hint to fill the name and
  // hint fields.
  void Open() {
    dialog = std::make_unique<CBackupTokenDlg>(disk.services());
    dialog->SetToken(&token);
    dialog->InitDialog(window);
  }

  TokenInfo token{};
  FakeDisk disk;
  // Declared before dialog, like disk, so the dialog is destroyed first and never outlives the
  // controls or services it uses.
  FakeControls window{BackupDialogTemplate()};
  std::unique_ptr<CBackupTokenDlg> dialog;
};

TEST_F(BackupDialogTest, OpensCompactInMasterPasswordModeWithTodaysName) {
  // A fresh disk lets createFolder make Data, so the name lands there with no suffix, and the
  // dialog comes up compact in master-password mode.
  Open();
  EXPECT_EQ(window.caption, u"Backup the Dongle");
  EXPECT_EQ(window.at(IDC_BACKUP_BROWSE).text, u"...");
  EXPECT_EQ(window.at(IDC_BACKUP_USE_MASTER).text, u"Use the Master Password of Lockvane");
  EXPECT_EQ(window.at(IDC_BACKUP_PATH_EDIT).text, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
  // Compact: 10 pixels below the path group; the password part hidden.
  const auto& group = window.at(IDC_BACKUP_PATH_GROUP);
  EXPECT_EQ(window.clientHeight, group.y + group.height + 10);
  EXPECT_FALSE(window.at(IDC_BACKUP_PASSWORD_EDIT).visible);
  EXPECT_FALSE(window.at(IDC_BACKUP_ADVANCED).checked);
  EXPECT_TRUE(window.at(IDC_BACKUP_USE_MASTER).checked);
  // In master-password mode the edit shows this fixed text, read-only. The write later passes no
  // password, as the next test checks.
  EXPECT_EQ(window.at(IDC_BACKUP_PASSWORD_EDIT).text, u"fakepassword");
  EXPECT_TRUE(window.at(IDC_BACKUP_PASSWORD_EDIT).readOnly);
  EXPECT_EQ(window.at(IDC_BACKUP_HINT_EDIT).text, u"token hint");
  EXPECT_FALSE(window.at(IDC_BACKUP_HINT_EDIT).readOnly);
  EXPECT_EQ(window.at(IDC_BACKUP_PASSWORD_MARK).look.colour, 0x0000FFu);
}

TEST_F(BackupDialogTest, OneOkWritesUnderTheMasterPasswordAndASecondBackupTakesTheNextNumber) {
  Open();
  dialog->OnCommand(IDOK);
  ASSERT_EQ(disk.writes.size(), 1u);
  EXPECT_EQ(disk.writes[0].path, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
  EXPECT_EQ(disk.writes[0].own, TRUE);
  EXPECT_EQ(disk.writes[0].password, "");  // the placeholder is never read
  EXPECT_EQ(disk.writes[0].hint, u"token hint");
  EXPECT_FALSE(disk.writes[0].replace);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Backup file exported successfully.");
  EXPECT_EQ(window.ended, IDOK);
  ASSERT_EQ(disk.log.size(), 1u);
  EXPECT_EQ(disk.log[0], u"User back up file on C:\\Program\\Data\\LV_SN42_20261214.lvb");

  // The first write put its name into disk.files, so a second dialog on the same disk moves on to
  // the (1) suffix.
  FakeControls second{BackupDialogTemplate()};
  CBackupTokenDlg again(disk.services());
  again.SetToken(&token);
  again.InitDialog(second);
  EXPECT_EQ(second.at(IDC_BACKUP_PATH_EDIT).text, u"C:\\Program\\Data\\LV_SN42_20261214(1).lvb");
}

// The write, which waits on the disk, runs beside the windows, which go on
// answering: OK or Cancel clicked meanwhile neither writes again nor ends
// the dialog under the write.
TEST_F(BackupDialogTest, TheWriteRunsBesideTheWindowsAndClicksMeanwhileWaitForIt) {
  bool beside = false;
  std::vector<bool> writtenBeside;
  BackupServices services = disk.services();
  // The original write is copied into the init-capture before services.write is replaced, so the
  // wrapper calls it rather than itself.
  services.write = [&, write = services.write](auto&&... args) {
    writtenBeside.push_back(beside);
    return write(args...);
  };
  dialog = std::make_unique<CBackupTokenDlg>(std::move(services));
  dialog->SetToken(&token);
  dialog->InitDialog(window);
  // The hook clicks OK and Cancel before running the work, while the write is still pending. The
  // single write and the IDOK end show that both clicks were ignored.
  window.beside = [&](const std::function<void()>& work) {
    beside = true;
    dialog->OnCommand(IDOK);
    dialog->OnCommand(IDCANCEL);
    work();
    beside = false;
  };
  dialog->OnCommand(IDOK);
  EXPECT_EQ(writtenBeside, std::vector<bool>{true});
  EXPECT_EQ(disk.writes.size(), 1u);
  EXPECT_EQ(window.ended, IDOK);
}

TEST_F(BackupDialogTest, AdvancedShowsThePasswordPartAndBackAgainWithoutChangingFields) {
  Open();
  const int compact = window.clientHeight;
  // SetCheck only changes the box; the dialog reacts only to OnCommand, so every toggle takes both
  // calls.
  window.SetCheck(IDC_BACKUP_ADVANCED, true);
  dialog->OnCommand(IDC_BACKUP_ADVANCED);
  EXPECT_EQ(window.clientHeight, BackupDialogTemplate().height);
  EXPECT_TRUE(window.at(IDC_BACKUP_PASSWORD_EDIT).visible);
  window.SetCheck(IDC_BACKUP_ADVANCED, false);
  dialog->OnCommand(IDC_BACKUP_ADVANCED);
  EXPECT_EQ(window.clientHeight, compact);
  window.SetCheck(IDC_BACKUP_ADVANCED, true);
  dialog->OnCommand(IDC_BACKUP_ADVANCED);
  EXPECT_EQ(window.clientHeight, BackupDialogTemplate().height);
  EXPECT_EQ(window.at(IDC_BACKUP_HINT_EDIT).text, u"token hint");
  EXPECT_EQ(window.at(IDC_BACKUP_PATH_EDIT).text, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
}

TEST_F(BackupDialogTest, ABackupPasswordOfItsOwnMustBeConfirmedAndMayCarryNoHint) {
  Open();
  window.SetCheck(IDC_BACKUP_ADVANCED, true);
  dialog->OnCommand(IDC_BACKUP_ADVANCED);
  window.SetCheck(IDC_BACKUP_USE_MASTER, false);
  dialog->OnCommand(IDC_BACKUP_USE_MASTER);
  // Unchecking clears the hint too and makes the edits editable.
  EXPECT_EQ(window.at(IDC_BACKUP_HINT_EDIT).text, u"");
  EXPECT_FALSE(window.at(IDC_BACKUP_PASSWORD_EDIT).readOnly);
  EXPECT_EQ(window.focus, IDC_BACKUP_PASSWORD_EDIT);

  // A mismatch gets the same box as a wrong password, empties the password edit and leaves the
  // dialog open for a second try.
  window.Type(IDC_BACKUP_PASSWORD_EDIT, u"one");
  window.Type(IDC_BACKUP_CONFIRM_EDIT, u"two");
  dialog->OnCommand(IDOK);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Incorrect password!");
  EXPECT_EQ(window.at(IDC_BACKUP_PASSWORD_EDIT).text, u"");
  EXPECT_TRUE(disk.writes.empty());
  EXPECT_FALSE(window.ended.has_value());

  // Matching entries write with own FALSE and the typed password and keep the hint empty as
  // cleared. The password edit is emptied again before the IDOK end.
  window.Type(IDC_BACKUP_PASSWORD_EDIT, u"backup pw");
  window.Type(IDC_BACKUP_CONFIRM_EDIT, u"backup pw");
  dialog->OnCommand(IDOK);
  ASSERT_EQ(disk.writes.size(), 1u);
  EXPECT_EQ(disk.writes[0].own, FALSE);
  EXPECT_EQ(disk.writes[0].password, "backup pw");
  EXPECT_EQ(disk.writes[0].hint, u"");
  EXPECT_EQ(window.at(IDC_BACKUP_PASSWORD_EDIT).text, u"");
  EXPECT_EQ(window.ended, IDOK);
}

TEST_F(BackupDialogTest, AChosenFolderGetsItsNextFreeNameAndATakenNameIsOverwrittenOnlyOnYes) {
  // The plain name is already taken in the chosen folder, so browsing fills in the (1) name.
  disk.files.insert(u"/home/u/LV_SN42_20261214.lvb");
  disk.chosenFolder = u"/home/u";
  Open();
  dialog->OnCommand(IDC_BACKUP_BROWSE);
  EXPECT_EQ(window.at(IDC_BACKUP_PATH_EDIT).text, u"/home/u/LV_SN42_20261214(1).lvb");

  // Taken after it was shown: the question comes; No keeps the dialog open.
  disk.files.insert(u"/home/u/LV_SN42_20261214(1).lvb");
  // answers feeds the message-box replies in order. IDNO refuses the overwrite and leaves the
  // dialog open.
  window.answers = {IDNO};
  dialog->OnCommand(IDOK);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"A file with this name already exists. Would you like to overwrite it?");
  EXPECT_EQ(window.boxes[0].type, MB_ICONQUESTION | MB_YESNO);
  EXPECT_TRUE(disk.writes.empty());
  EXPECT_FALSE(window.ended.has_value());
  // IDYES on the same OK writes with replace set and ends the dialog.
  window.answers = {IDYES};
  dialog->OnCommand(IDOK);
  ASSERT_EQ(disk.writes.size(), 1u);
  EXPECT_TRUE(disk.writes[0].replace);
  EXPECT_EQ(window.ended, IDOK);
}

// The folder browser's OK with nothing selected gives no folder: the name
// shown stays, and a silent export that finds no place writes nothing.
TEST_F(BackupDialogTest, ABrowserClosedWithNoFolderKeepsTheNameShown) {
  // The browser returns true yet sets no folder.
  disk.okWithNothingChosen = true;
  Open();
  dialog->OnCommand(IDC_BACKUP_BROWSE);
  EXPECT_EQ(window.at(IDC_BACKUP_PATH_EDIT).text, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
  dialog->OnCommand(IDOK);
  ASSERT_EQ(disk.writes.size(), 1u);
  EXPECT_EQ(disk.writes[0].path, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");

  // A second disk with no Data folder and the same empty browser gives ExportSilently no place, so
  // it returns false.
  FakeDisk noData;
  noData.canMakeData = false;
  noData.okWithNothingChosen = true;
  CBackupTokenDlg silent(noData.services());
  silent.SetToken(&token);
  // The box callback answers IDOK to whatever ExportSilently shows.
  EXPECT_FALSE(silent.ExportSilently([](const std::u16string&, const std::u16string&, unsigned) { return IDOK; }));
  EXPECT_TRUE(noData.writes.empty());
}

TEST_F(BackupDialogTest, ANameTakenBetweenTheCheckAndTheWriteIsNeverOverwrittenUnasked) {
  Open();
  // The name passes the dialog's check and is taken only inside write, which returns -1. The
  // dialog still asks rather than replacing.
  disk.takenMeanwhile.insert(u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
  window.answers = {IDNO};
  dialog->OnCommand(IDOK);
  EXPECT_TRUE(disk.writes.empty());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].type, MB_ICONQUESTION | MB_YESNO);
  EXPECT_FALSE(window.ended.has_value());
}

TEST_F(BackupDialogTest, WithoutAFolderBrowserOnlyTheDefaultFolderServes) {
  Open();
  EXPECT_TRUE(window.at(IDC_BACKUP_BROWSE).enabled);
  BackupServices noBrowser = disk.services();
  // A null chooseFolder disables Browse at init, while the default folder still gives the name.
  noBrowser.chooseFolder = nullptr;
  CBackupTokenDlg plain(noBrowser);
  plain.SetToken(&token);
  FakeControls w{BackupDialogTemplate()};
  plain.InitDialog(w);
  EXPECT_FALSE(w.at(IDC_BACKUP_BROWSE).enabled);
  EXPECT_EQ(w.at(IDC_BACKUP_PATH_EDIT).text, u"C:\\Program\\Data\\LV_SN42_20261214.lvb");
}

TEST_F(BackupDialogTest, WithoutADefaultFolderTheNameIsEmptyAndOkAsksForOne) {
  // createFolder refuses, so there is no default folder and the path starts empty.
  disk.canMakeData = false;
  Open();
  EXPECT_EQ(window.at(IDC_BACKUP_PATH_EDIT).text, u"");
  dialog->OnCommand(IDOK);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Please choose a path to save the file!");
  EXPECT_FALSE(window.ended.has_value());
}

// The disk's part goes beside the windows; its message boxes and the folder
// browser stay on the caller's thread, outside it.
TEST_F(BackupDialogTest, SilentExportWritesUnderTheOwnPasswordOrAsksForAFolder) {
  bool inBeside = false;
  std::vector<bool> besideAtWrite;
  // Wraps a disk's services so each write records whether it ran inside beside, and chooseFolder
  // fails the test if it is called inside it.
  auto besideOf = [&](FakeDisk& d) {
    BackupServices s = d.services();
    s.write = [&, write = s.write](auto&&... args) {
      besideAtWrite.push_back(inBeside);
      return write(args...);
    };
    s.chooseFolder = [&, choose = s.chooseFolder](auto&&... args) {
      EXPECT_FALSE(inBeside);
      return choose(args...);
    };
    return s;
  };
  // Runs the work at once on this thread and flags inBeside only while it runs.
  const shell::RunBeside beside = [&](const std::function<void()>& work) {
    inBeside = true;
    work();
    inBeside = false;
  };
  std::vector<std::pair<std::u16string, unsigned>> shown;
  // Fails the test if a box is shown inside beside, and answers every box with IDOK.
  auto box = [&](const std::u16string& text, const std::u16string&, unsigned type) {
    EXPECT_FALSE(inBeside);
    shown.emplace_back(text, type);
    return IDOK;
  };
  CBackupTokenDlg silent(besideOf(disk));
  silent.SetToken(&token);
  // With the default folder there is one write inside beside, with own TRUE and the token's hint,
  // and a single success box.
  EXPECT_TRUE(silent.ExportSilently(box, beside));
  EXPECT_EQ(besideAtWrite, std::vector<bool>{true});
  ASSERT_EQ(disk.writes.size(), 1u);
  EXPECT_EQ(disk.writes[0].own, TRUE);
  EXPECT_EQ(disk.writes[0].hint, u"token hint");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, u"Backup file exported successfully.");

  // No default folder: the notice, then the folder the user chooses.
  FakeDisk noData;
  noData.canMakeData = false;
  noData.chosenFolder = u"/media/usb";
  shown.clear();
  // With no Data folder but a chosen one, ExportSilently first shows a notice box and then writes
  // under the chosen folder with the plain name.
  CBackupTokenDlg chooser(besideOf(noData));
  chooser.SetToken(&token);
  EXPECT_TRUE(chooser.ExportSilently(box, beside));
  ASSERT_EQ(shown.size(), 2u);
  // 38 characters is the fixed prefix of the notice; the rest of the text is not checked.
  EXPECT_EQ(shown[0].first.substr(0, 38), u"The Dongle is going to be exported to ");
  ASSERT_EQ(noData.writes.size(), 1u);
  EXPECT_EQ(noData.writes[0].path, u"/media/usb/LV_SN42_20261214.lvb");

  // No folder at all: the failure.
  FakeDisk nowhere;
  // With no Data folder and no chosen folder, the last box shown is the failure, with
  // MB_ICONERROR.
  nowhere.canMakeData = false;
  shown.clear();
  CBackupTokenDlg failing(besideOf(nowhere));
  failing.SetToken(&token);
  EXPECT_FALSE(failing.ExportSilently(box, beside));
  EXPECT_EQ(shown.back().first, u"Backup file exported failed.");
  EXPECT_EQ(shown.back().second, MB_ICONERROR);
}

// A folder chosen in the folder browser is the console user's: the backup
// is written there with their rights and is theirs, and a folder of root's
// takes nothing (nor says what it holds).
TEST(BackupWriterTest, OutsideTheDataFolderTheBackupIsWrittenWithTheConsoleUsersRights) {
  // Acting as another account needs root; without it the test is skipped, not failed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  testing::TempMachine machine;
  // 0755 lets the scratch account pass through the machine folder to the folders inside it.
  std::filesystem::permissions(machine.path(), std::filesystem::perms(0755));
  const std::string home = machine.folder() + "/home";
  testing::ScratchUser person("lvbwu", home);
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  const std::string rootOnly = machine.makeFolder("rootonly");
  // 0700 shuts the scratch account out of rootonly, which still holds there.lvb.
  chmod(rootOnly.c_str(), 0700);
  std::ofstream(rootOnly + "/there.lvb") << "x";

  TokenInfo token{};
  std::strcpy(token.deviceSerial, "SN42");
  BYTE master[32] = {1, 2, 3};
  // Gives the token a password copy and a master key wrapped under the same password, so the write
  // with own TRUE needs no password argument.
  ASSERT_EQ(lockvane::core::EncryptPasswordCopy("pw", 2, token.passwordCopy), 0u);
  ASSERT_EQ(WrapMasterKey("pw", master, token.wrappedMasterKey), 1);
  const BackupServices s = BackupServices::Defaults();
  const std::u16string mine = text::Utf8ToUtf16(home + "/LV_SN42.lvb");
  ASSERT_EQ(s.write(mine, token, u"h", TRUE, nullptr, false), 1);
  struct stat st {};
  ASSERT_EQ(stat((home + "/LV_SN42.lvb").c_str(), &st), 0);
  // The file is written by root yet owned by the scratch account's uid.
  EXPECT_EQ(st.st_uid, person.uid());
  EXPECT_TRUE(s.fileExists(mine));
  EXPECT_EQ(s.write(mine, token, u"h", TRUE, nullptr, false), -1);  // taken: the next name is tried
  // 0 is the writer's failure result. Even with replace set, nothing lands in the root-only
  // folder.
  EXPECT_EQ(s.write(text::Utf8ToUtf16(rootOnly + "/LV_SN42.lvb"), token, u"h", TRUE, nullptr, true), 0);
  EXPECT_FALSE(std::filesystem::exists(rootOnly + "/LV_SN42.lvb"));
  // A file that does exist there reads as absent, so the check reveals nothing of a folder the
  // account cannot enter.
  EXPECT_FALSE(s.fileExists(text::Utf8ToUtf16(rootOnly + "/there.lvb")));
}

// The browser opens at the default folder although that folder is root's
// alone: the console user sees no further into it, nor any other folder
// of root's.
TEST(BackupWriterTest, TheBrowserTakesTheDataFolderAsAStartThoughOnlyRootSeesIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  testing::TempMachine machine;
  std::filesystem::permissions(machine.path(), std::filesystem::perms(0755));
  testing::ScratchUser person("lvbfu", machine.folder() + "/home");
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(machine.path() / "console_user") << person.name() << "\n";
  const std::u16string data = ProgramFolder() + u"Data";
  const int made = MakeFolder(data);
  // EEXIST is accepted because the Data folder may already exist.
  ASSERT_TRUE(made == 0 || made == EEXIST);
  std::string host;
  ASSERT_TRUE(lockvane::core::ToHostPath(data, &host));
  // 0700 leaves Data open to root alone.
  chmod(host.c_str(), 0700);
  const std::string rootOnly = machine.makeFolder("rootonly");
  chmod(rootOnly.c_str(), 0700);

  const FolderBrowserServices browser = FolderBrowserServices::Defaults();
  // exists answers for Data although its contents stay closed: subfolders fails on it, and the
  // root-only folder reads as absent.
  EXPECT_TRUE(browser.exists(data));
  std::vector<std::u16string> inside;
  EXPECT_FALSE(browser.subfolders(data, &inside));
  EXPECT_FALSE(browser.exists(text::Utf8ToUtf16(rootOnly)));
}

}  // namespace
}  // namespace lockvane::mainapp::test
