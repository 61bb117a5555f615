/*
 * Drives the change-password dialog through a fake control window: each test builds the dialog
 * with a callback that stands in for the main window's key change, types into the three edits,
 * sends commands, and then checks the message boxes, the edits, the focus and how the dialog
 * ended. The callback records what it received. When the dialog passes a run-beside function, the
 * callback runs the key write through it, so a test can hook the window's beside function and act
 * while the write is pending. Open must run before any other helper, because it makes both the
 * window and the dialog.
 */
#include "mainapp/dialogs/change_password_dialog.h"

#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"

namespace lockvane::mainapp::test {
namespace {

class ChangePasswordDialogTest : public DialogTest {
 protected:
  // Builds a fresh window and dialog on each call, so a loop of cases can reopen without
  // leftovers; the counters and recorded values are not reset here.
  void Open() {
    window_ = std::make_unique<FakeControls>(ChangePasswordDialogTemplate());
    dialog = std::make_unique<CChangePasswordDlg>(
        [this](const char* password, const char16_t* hint, int backup, const lockvane::shell::RunBeside& beside) {
          ++calls;
          gotPassword = password;
          gotHint = hint;
          gotBackup = backup;
          // The result starts from keyChanges. With a run-beside function, keyWrite (when set)
          // replaces it from inside that function; without one, keyChanges is returned as is.
          bool changes = keyChanges;
          // The key's write, as the main window makes it.
          if (beside) beside([&] { changes = keyWrite ? keyWrite() : changes; });
          return changes;
        });
    dialog->InitDialog(*window_);
  }
  // Fills new, confirm and hint in that order and then presses OK, as a user would.
  void Ok(std::u16string_view password, std::u16string_view confirm, std::u16string_view hint) {
    window().Type(IDC_CHANGE_NEW_EDIT, password);
    window().Type(IDC_CHANGE_CONFIRM_EDIT, confirm);
    window().Type(IDC_CHANGE_HINT_EDIT, hint);
    dialog->OnCommand(IDOK);
  }

  std::unique_ptr<FakeControls> window_;
  FakeControls& window() { return *window_; }
  std::unique_ptr<CChangePasswordDlg> dialog;
  int calls = 0;
  bool keyChanges = true;
  std::string gotPassword;
  std::u16string gotHint;
  // Stays -1 until the callback runs, so a case that never reaches it can be told apart from a
  // backup of 0.
  int gotBackup = -1;
  // Empty by default, in which case the write just reports keyChanges.
  std::function<bool()> keyWrite;
};

TEST_F(ChangePasswordDialogTest, OpensWithItsTextsABackupOfferedAndTheFocusOnTheNewPassword) {
  Open();
  EXPECT_EQ(window().caption, u"Change Master Password");
  EXPECT_EQ(window().at(IDC_CHANGE_GROUP).text, u"Reset Master Password");
  EXPECT_EQ(window().at(IDC_CHANGE_NEW_LABEL).text, u"New  :");
  EXPECT_EQ(window().at(IDC_CHANGE_BACKUP_CHECK).text, u"Create a Dongle backup file");
  EXPECT_TRUE(window().at(IDC_CHANGE_BACKUP_CHECK).checked);
  EXPECT_EQ(window().at(IDC_CHANGE_NEW_MARK).text, u"*");
  EXPECT_EQ(window().at(IDC_CHANGE_NEW_MARK).look.colour, 0x0000FFu);
  for (int edit : {IDC_CHANGE_NEW_EDIT, IDC_CHANGE_CONFIRM_EDIT, IDC_CHANGE_HINT_EDIT})
    EXPECT_EQ(window().at(edit).limit, 32);
  EXPECT_EQ(window().focus, IDC_CHANGE_NEW_EDIT);
}

TEST_F(ChangePasswordDialogTest, EmptyOrUnconfirmedPasswordsAreRefusedAndCleared) {
  Open();
  // Cases: both empty, last letter differs, only the letter case differs, and one extra character;
  // each must be refused the same way.
  for (auto [password, confirm] : {std::pair{u"", u""}, std::pair{u"abc", u"abd"}, std::pair{u"abc", u"ABC"},
                                   std::pair{u"abc", u"abcd"}}) {
    // Message boxes pile up in the fake window, so each case starts from none.
    window().boxes.clear();
    Ok(password, confirm, u"hint");
    ASSERT_EQ(window().boxes.size(), 1u);
    EXPECT_EQ(window().boxes[0].text, u"Incorrect password!");
    EXPECT_EQ(window().boxes[0].caption, u"Message");
    EXPECT_EQ(window().boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(window().at(IDC_CHANGE_NEW_EDIT).text, u"");
    EXPECT_EQ(window().at(IDC_CHANGE_CONFIRM_EDIT).text, u"");
    EXPECT_EQ(window().focus, IDC_CHANGE_NEW_EDIT);
  }
  // A refusal never reaches the key callback and leaves the dialog open.
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(window().ended.has_value());
}

TEST_F(ChangePasswordDialogTest, OkChangesTheKeyReportsAndEndsWithTheEditsCleared) {
  struct Case {
    bool backup;
    bool changes;
    const char16_t* hint;
    const char16_t* message;
  } cases[] = {
      {true, true, u"my hint", u"Password changed successfully."},
      {false, true, u"", u"Password changed successfully."},  // an empty hint is allowed
      {true, false, u"h", u"Password changed failed."},
  };
  for (const Case& k : cases) {
    // Open does not reset the counter, so each case zeroes it before reopening.
    calls = 0;
    keyChanges = k.changes;
    Open();
    window().SetCheck(IDC_CHANGE_BACKUP_CHECK, k.backup);
    Ok(u"new pass \u00e9", u"new pass \u00e9", k.hint);
    EXPECT_EQ(calls, 1);
    // The typed UTF-16 text reaches the callback as UTF-8, so the accented letter arrives as its
    // two-byte sequence.
    EXPECT_EQ(gotPassword, "new pass \xc3\xa9");
    EXPECT_EQ(gotHint, k.hint);
    EXPECT_EQ(gotBackup, k.backup ? 1 : 0);
    // The dialog keeps the check box state for its caller as 1 or 0, the same value it passed to
    // the callback.
    EXPECT_EQ(dialog->backupFlag(), k.backup ? 1 : 0);
    ASSERT_EQ(window().boxes.size(), 1u);
    // A false result from the callback gives the failure text, yet the box keeps the information
    // icon and the dialog still ends with OK.
    EXPECT_EQ(window().boxes[0].text, k.message);
    EXPECT_EQ(window().boxes[0].type, MB_ICONINFORMATION);
    EXPECT_EQ(window().ended, IDOK);
    EXPECT_EQ(window().at(IDC_CHANGE_NEW_EDIT).text, u"");
    EXPECT_EQ(window().at(IDC_CHANGE_CONFIRM_EDIT).text, u"");
  }
}

// The key's write waits on the disk beside the windows, which go on
// answering: OK, Cancel or the close box meanwhile neither change the key
// again nor end the dialog under the write.
TEST_F(ChangePasswordDialogTest, TheKeysWriteRunsBesideTheWindowsAndClicksMeanwhileWaitForIt) {
  Open();
  bool beside = false;
  std::vector<bool> writtenBeside;
  keyWrite = [&] {
    writtenBeside.push_back(beside);
    return true;
  };
  // Before the write runs, the hook types a different password and clicks OK and Cancel, as a user
  // could while the disk is busy.
  window().beside = [&](const std::function<void()>& work) {
    beside = true;
    window().Type(IDC_CHANGE_NEW_EDIT, u"other");
    window().Type(IDC_CHANGE_CONFIRM_EDIT, u"other");
    dialog->OnCommand(IDOK);
    dialog->OnCommand(IDCANCEL);
    work();
    beside = false;
  };
  Ok(u"new pass", u"new pass", u"");
  // One call and the first password: the OK inside the hook started no second change, and the
  // Cancel did not end the dialog with IDCANCEL.
  EXPECT_EQ(calls, 1);
  // The write ran once, and only while the hook was active.
  EXPECT_EQ(writtenBeside, std::vector<bool>{true});
  EXPECT_EQ(gotPassword, "new pass");
  ASSERT_EQ(window().boxes.size(), 1u);
  EXPECT_EQ(window().boxes[0].text, u"Password changed successfully.");
  EXPECT_EQ(window().ended, IDOK);
}

TEST_F(ChangePasswordDialogTest, CancelAndClosingChangeNothingAndClearThePasswords) {
  Open();
  window().Type(IDC_CHANGE_NEW_EDIT, u"typed");
  window().Type(IDC_CHANGE_CONFIRM_EDIT, u"typed");
  dialog->OnCommand(IDCANCEL);
  EXPECT_EQ(window().ended, IDCANCEL);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(window().at(IDC_CHANGE_NEW_EDIT).text, u"");
  // The window closing some other way clears them too.
  window().Type(IDC_CHANGE_NEW_EDIT, u"again");
  // Destroy stands for closing without a command; it must clear the new-password edit just as
  // Cancel did.
  dialog->Destroy();
  EXPECT_EQ(window().at(IDC_CHANGE_NEW_EDIT).text, u"");
}

}  // namespace
}  // namespace lockvane::mainapp::test
