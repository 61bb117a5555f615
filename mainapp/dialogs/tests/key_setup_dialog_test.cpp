/*
 * Tests the key set-up dialog in two ways: against a fake key, where each service returns a
 * configured result and records its call, and against a key of the key library bound in the
 * machine's settings. Every run loads the token before `InitDialog`, because the form shown
 * depends on it: a fresh token gets new, confirm and hint edits, and an existing one gets a single
 * password edit. On OK the dialog checks what was typed, sets or verifies the password, binds the
 * token and writes a first backup. It ends with IDOK and only then shows the welcome; on a key
 * failure it ends with IDCANCEL.
 */
#include "mainapp/dialogs/key_setup_dialog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/records/pc_settings.h"
#include "core/records/tests/key_fixture.h"
#include "core/records/token_store.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"

namespace lockvane::mainapp::test {
namespace {

// The key, the settings and the file system as the set-up sees them.
struct FakeKey {
  // `readTokenRecord` serializes this record into the dialog's buffer, so the token the dialog
  // sees is whatever `Record` built.
  TokenRecord record;
  // Non-zero means the read succeeded; 0 makes the dialog report a read error and cancel.
  int readResult = 1;
  int setResult = 1;
  // 0 is success; a non-zero value such as 5 ends the dialog with Cancel and shows no message.
  DWORD bindResult = 0;
  // An errno value: 0 and EEXIST both leave the program's Data folder in use, while EACCES sends
  // the dialog to the folder chooser.
  int folderResult = 0;
  int writeResult = 1;
  // Whether the chooser reports that a folder was picked; only then is its folder used.
  bool chooseAnswer = false;

  std::string setPassword;
  std::u16string setHint;
  int sets = 0;
  int binds = 0;
  BYTE boundType = 0;
  std::string boundPassword;
  std::vector<std::u16string> folderRequests;
  std::vector<std::u16string> backupFolders;
  std::vector<std::u16string> chooserTexts;
  int welcomes = 0;
  // Recorded inside `showWelcome`, so it proves the dialog had already ended when the welcome
  // appeared; it stays false unless `window` is set.
  bool endedBeforeWelcome = false;
  FakeControls* window = nullptr;

  // The callbacks capture `this` and read the result fields when they are called, so this
  // `FakeKey` must outlive the dialog, and results changed after `InitDialog` still take effect.
  KeySetupServices services() {
    KeySetupServices s;
    s.readTokenRecord = [this](PendlinkContext*, BYTE* out) {
      record.Serialize(out);
      return readResult;
    };
    s.setFirstKeyPassword = [this](PendlinkContext*, const char* password, const char16_t* hint) {
      ++sets;
      setPassword = password;
      setHint = hint;
      return setResult;
    };
    s.bindTokenToPc = [this](const TokenRecord* r) {
      ++binds;
      boundType = r->type;
      // Bounded by the field size, since a full password field need not end in a terminator.
      boundPassword.assign(r->password, strnlen(r->password, sizeof r->password));
      return bindResult;
    };
    // The trailing slash lets the dialog append "Data", giving "/opt/lockvane/Data".
    s.programFolder = [] { return std::u16string(u"/opt/lockvane/"); };
    s.createFolder = [this](const std::u16string& folder) {
      folderRequests.push_back(folder);
      return folderResult;
    };
    s.writeBackup = [this](const char16_t* folder, PendlinkContext*, std::u16string*) {
      backupFolders.push_back(folder);
      return writeResult;
    };
    s.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt, std::u16string* folder) {
      chooserTexts = {title, prompt};
      *folder = u"/home/user/backups";
      return chooseAnswer;
    };
    s.showWelcome = [this] {
      ++welcomes;
      endedBeforeWelcome = window != nullptr && window->ended.has_value();
    };
    return s;
  }
};

// Builds a v4 token with a fixed identity and type; the password is truncated to one less than its
// field, and an empty password together with an empty hint makes the token fresh.
TokenRecord Record(const char* password, const char16_t* hint) {
  TokenRecord r;
  std::memcpy(r.tag, TOKEN_TAG_V4, 8);
  std::memset(r.identity, 0x42, sizeof r.identity);
  r.type = 0x11;
  std::strncpy(r.password, password, sizeof r.password - 1);
  lockvane::text::U16CopyToField(r.hint, TOKEN_HINT_UNITS, hint);
  return r;
}

class KeySetupDialogTest : public DialogTest {
 protected:
  // Loads the token before `InitDialog`, since `InitDialog` chooses the form from it; `key.window`
  // lets `showWelcome` see whether the dialog has ended.
  void Open(const char* password, const char16_t* hint) {
    key.record = Record(password, hint);
    key.window = &window;
    dialog = std::make_unique<CLockvane3InitialDlg>(key.services());
    EXPECT_TRUE(dialog->LoadKeyToken(&context));
    dialog->InitDialog(window);
  }
  // Confirmation and hint are typed only on the fresh form, because the existing form hides those
  // edits.
  void Ok(std::u16string_view password, std::u16string_view confirmation = u"", std::u16string_view hint = u"") {
    window.Type(IDC_SETUP_PASSWORD, password);
    if (dialog->fresh()) {
      window.Type(IDC_SETUP_CONFIRM, confirmation);
      window.Type(IDC_SETUP_HINT, hint);
    }
    dialog->OnCommand(IDOK);
  }

  PendlinkContext context{};
  FakeKey key;
  FakeControls window{KeySetupDialogTemplate()};
  std::unique_ptr<CLockvane3InitialDlg> dialog;
};

// A null text is not checked; the third form lists only the controls that differ once the token
// carries a hint.
TEST_F(KeySetupDialogTest, TheTwoFormsShowTheirOwnTextsAndControls) {
  struct Expect {
    int id;
    bool visible;
    const char16_t* text;  // nullptr: not checked
  };
  const struct {
    const char* password;
    const char16_t* hint;
    std::vector<Expect> controls;
  } forms[] = {
      {"", u"", {{IDC_SETUP_LABEL1, true, u"New  :"}, {IDC_SETUP_LABEL2, true, u"Confirm :"}, {IDC_SETUP_LABEL3, true, u"Hint :"},
                 {IDC_SETUP_PASSWORD, true, nullptr}, {IDC_SETUP_CONFIRM, true, nullptr}, {IDC_SETUP_HINT, true, nullptr},
                 {IDC_SETUP_MARK1, true, u"*"}, {IDC_SETUP_MARK2, true, u"*"}, {IDC_SETUP_HINT_BUTTON, false, nullptr}}},
      {"old", u"", {{IDC_SETUP_LABEL1, true, u"Password :"}, {IDC_SETUP_LABEL2, false, u"Hint :"}, {IDC_SETUP_LABEL3, false, nullptr},
                    {IDC_SETUP_PASSWORD, true, nullptr}, {IDC_SETUP_CONFIRM, false, u""}, {IDC_SETUP_HINT, false, nullptr},
                    {IDC_SETUP_MARK1, false, nullptr}, {IDC_SETUP_MARK2, false, nullptr}, {IDC_SETUP_HINT_BUTTON, false, nullptr}}},
      {"old", u"pet", {{IDC_SETUP_CONFIRM, false, u"pet"}, {IDC_SETUP_HINT_BUTTON, true, nullptr}}},
  };
  for (const auto& form : forms) {
    FakeControls w{KeySetupDialogTemplate()};
    FakeKey k;
    k.record = Record(form.password, form.hint);
    CLockvane3InitialDlg d(k.services());
    d.LoadKeyToken(&context);
    d.InitDialog(w);
    EXPECT_EQ(w.caption, u"Lockvane Password");
    // The notice text is chosen by whether the token's password is empty.
    EXPECT_EQ(w.at(IDC_SETUP_NOTICE).text, English(form.password[0] == 0 ? 3118 : 3119));
    EXPECT_EQ(w.at(IDC_SETUP_PASSWORD).echo, u'*');
    // The foreground timer runs at 500 ms.
    EXPECT_EQ(w.timers.at(kForegroundTimer), 500u);
    EXPECT_EQ(w.at(IDC_SETUP_HINT_BUTTON).buttonLook.hoverBackShade, 20);
    for (const Expect& e : form.controls) {
      EXPECT_EQ(w.at(e.id).visible, e.visible) << form.password << " control " << e.id;
      if (e.text != nullptr) {
        EXPECT_EQ(w.at(e.id).text, e.text) << form.password << " control " << e.id;
      }
    }
  }
}

// Fresh needs both password and hint empty; a hint alone yields the existing form.
TEST_F(KeySetupDialogTest, ATokenWithOnlyAHintIsNotFresh) {
  Open("", u"hint without password");
  EXPECT_FALSE(dialog->fresh());
}

// The button toggles the hint: the first press shows it in the confirm edit, read-only and without
// the `*` echo, and the second press hides it again.
TEST_F(KeySetupDialogTest, TheHintButtonShowsTheTokensHintReadOnly) {
  Open("old", u"pet");
  dialog->OnCommand(IDC_SETUP_HINT_BUTTON);
  EXPECT_TRUE(window.at(IDC_SETUP_LABEL2).visible);
  EXPECT_TRUE(window.at(IDC_SETUP_CONFIRM).visible);
  EXPECT_TRUE(window.at(IDC_SETUP_CONFIRM).readOnly);
  EXPECT_EQ(window.at(IDC_SETUP_CONFIRM).echo, 0);
  EXPECT_EQ(window.focus, IDC_SETUP_PASSWORD);
  dialog->OnCommand(IDC_SETUP_HINT_BUTTON);
  EXPECT_FALSE(window.at(IDC_SETUP_CONFIRM).visible);
}

// Covers an empty password, a mismatch, a case-only difference and a missing confirmation.
// Comparison is case-sensitive, and each failure clears both edits, refocuses the password and
// never calls `setFirstKeyPassword`.
TEST_F(KeySetupDialogTest, AFreshKeyRefusesAnEmptyOrUnconfirmedPassword) {
  const struct {
    const char16_t* password;
    const char16_t* confirmation;
  } cases[] = {{u"", u""}, {u"", u"x"}, {u"abc", u"abd"}, {u"Abc", u"abc"}, {u"abc", u""}};
  for (const auto& c : cases) {
    FakeControls w{KeySetupDialogTemplate()};
    FakeKey k;
    k.record = Record("", u"");
    CLockvane3InitialDlg d(k.services());
    d.LoadKeyToken(&context);
    d.InitDialog(w);
    w.Type(IDC_SETUP_PASSWORD, c.password);
    w.Type(IDC_SETUP_CONFIRM, c.confirmation);
    d.OnCommand(IDOK);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, u"Incorrect password!");
    EXPECT_EQ(w.boxes[0].caption, u"Message");
    EXPECT_EQ(w.boxes[0].type, MB_ICONERROR);
    EXPECT_FALSE(w.ended.has_value());
    EXPECT_EQ(w.at(IDC_SETUP_PASSWORD).text, u"");
    EXPECT_EQ(w.at(IDC_SETUP_CONFIRM).text, u"");
    EXPECT_EQ(w.focus, IDC_SETUP_PASSWORD);
    EXPECT_FALSE(w.waitCursor);
    EXPECT_EQ(k.sets, 0);
  }
}

// Traces the full order: set the password and hint, bind as `TOKEN_TYPE_KEY`, create and back up
// to /opt/lockvane/Data, end with IDOK, then welcome. Both edits are left cleared.
TEST_F(KeySetupDialogTest, AFreshKeyGetsItsPasswordAndHintThenIsBoundBackedUpAndWelcomed) {
  Open("", u"");
  Ok(u"first pass", u"first pass", u"the usual");
  EXPECT_EQ(key.sets, 1);
  EXPECT_EQ(key.setPassword, "first pass");
  EXPECT_EQ(key.setHint, u"the usual");
  EXPECT_EQ(key.binds, 1);
  EXPECT_EQ(key.boundType, TOKEN_TYPE_KEY);
  EXPECT_EQ(key.folderRequests, std::vector<std::u16string>{u"/opt/lockvane/Data"});
  EXPECT_EQ(key.backupFolders, std::vector<std::u16string>{u"/opt/lockvane/Data"});
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(key.welcomes, 1);
  EXPECT_TRUE(key.endedBeforeWelcome);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(window.at(IDC_SETUP_PASSWORD).text, u"");
  EXPECT_EQ(window.at(IDC_SETUP_CONFIRM).text, u"");
  EXPECT_FALSE(window.waitCursor);
}

TEST_F(KeySetupDialogTest, AnEmptyHintStaysEmpty) {
  Open("", u"");
  Ok(u"pw", u"pw");
  EXPECT_EQ(key.setHint, u"");
  EXPECT_EQ(window.ended, IDOK);
}

// The dialog ends with Cancel on every failure; a bind failure ends silently, and no backup or
// welcome follows.
TEST_F(KeySetupDialogTest, KeyFailuresEndTheDialogWithCancel) {
  const struct {
    const char* password;  // "" a fresh key
    int readResult;
    int setResult;
    DWORD bindResult;
    const char16_t* message;  // nullptr: none
  } cases[] = {
      {"", 0, 1, 0, u"An error occurred while reading Lockvane!"},
      {"", 1, 0, 0, u"An error occurred while updating Lockvane!"},
      {"", 1, 1, 5, nullptr},
      {"old", 0, 1, 0, u"An error occurred while reading Lockvane!"},
      {"old", 1, 1, 5, nullptr},
  };
  for (const auto& c : cases) {
    FakeControls w{KeySetupDialogTemplate()};
    FakeKey k;
    k.record = Record(c.password, u"");
    CLockvane3InitialDlg d(k.services());
    d.LoadKeyToken(&context);
    d.InitDialog(w);
    // Changed after loading, so the read that fails is the one made again on OK.
    k.readResult = c.readResult;
    k.setResult = c.setResult;
    k.bindResult = c.bindResult;
    // On the existing form "old" matches the record, so the run gets past verification to the
    // bind.
    const std::u16string typed = c.password[0] == 0 ? u"new" : u"old";
    w.Type(IDC_SETUP_PASSWORD, typed);
    if (c.password[0] == 0) w.Type(IDC_SETUP_CONFIRM, typed);
    d.OnCommand(IDOK);
    EXPECT_EQ(w.ended, IDCANCEL) << c.password << c.readResult << c.setResult << c.bindResult;
    if (c.message == nullptr) {
      EXPECT_TRUE(w.boxes.empty());
    } else {
      ASSERT_EQ(w.boxes.size(), 1u);
      EXPECT_EQ(w.boxes[0].text, c.message);
      EXPECT_EQ(w.boxes[0].caption, u"Message");
    }
    // A bind happens only once both the read and the set succeeded; for an existing token the set
    // is not called, so `setResult` stays 1.
    EXPECT_EQ(k.binds, c.readResult != 0 && c.setResult != 0 ? 1 : 0);
    EXPECT_TRUE(k.backupFolders.empty());
    EXPECT_EQ(k.welcomes, 0);
    EXPECT_FALSE(w.waitCursor);
    EXPECT_EQ(w.at(IDC_SETUP_PASSWORD).text, u"");
  }
}

// Verification is case-sensitive: "old pass" fails against "Old Pass", keeps the dialog open and
// clears the edit.
TEST_F(KeySetupDialogTest, AnExistingTokenNeedsItsOwnPassword) {
  Open("Old Pass", u"");
  Ok(u"old pass");
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Verification failed.");
  EXPECT_EQ(window.boxes[0].caption, u"Message");
  EXPECT_FALSE(window.ended.has_value());
  EXPECT_EQ(window.at(IDC_SETUP_PASSWORD).text, u"");
  // The dialog's record copy holds no password after loading, so a failed attempt has nothing to
  // clear.
  EXPECT_EQ(dialog->record().passwordLength(), 0u);
  EXPECT_EQ(key.binds, 0);

  Ok(u"Old Pass");
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(key.sets, 0);
  EXPECT_EQ(key.binds, 1);
  EXPECT_EQ(key.boundType, TOKEN_TYPE_KEY);
  // The record's copy of the password is gone before it is bound.
  EXPECT_EQ(key.boundPassword, "");
  EXPECT_EQ(dialog->record().passwordLength(), 0u);
  EXPECT_EQ(key.welcomes, 1);
}

TEST_F(KeySetupDialogTest, TheRecordCopyHoldsNoPasswordAfterLoading) {
  Open("Old Pass", u"");
  EXPECT_EQ(dialog->record().passwordLength(), 0u);
}

// EACCES shows an information box and then the chooser; a failed write shows its own message. The
// set-up ends with IDOK in every case.
TEST_F(KeySetupDialogTest, WhereTheFirstBackupGoes) {
  const struct {
    int folderResult;
    bool chooseAnswer;
    int writeResult;
    std::vector<std::u16string> backupFolders;
    std::vector<std::u16string> messages;
  } cases[] = {
      {0, false, 1, {u"/opt/lockvane/Data"}, {}},
      {EEXIST, false, 1, {u"/opt/lockvane/Data"}, {}},
      {EACCES, true, 1, {u"/home/user/backups"}, {English(3122)}},
      {EACCES, false, 1, {}, {English(3122)}},
      {0, false, 0, {u"/opt/lockvane/Data"}, {u"Backup file exported failed."}},
  };
  for (const auto& c : cases) {
    FakeControls w{KeySetupDialogTemplate()};
    FakeKey k;
    k.record = Record("", u"");
    k.folderResult = c.folderResult;
    k.chooseAnswer = c.chooseAnswer;
    k.writeResult = c.writeResult;
    CLockvane3InitialDlg d(k.services());
    d.LoadKeyToken(&context);
    d.InitDialog(w);
    w.Type(IDC_SETUP_PASSWORD, u"pw");
    w.Type(IDC_SETUP_CONFIRM, u"pw");
    d.OnCommand(IDOK);
    // The set-up succeeds whatever became of the backup.
    EXPECT_EQ(w.ended, IDOK);
    EXPECT_EQ(k.welcomes, 1);
    EXPECT_EQ(k.backupFolders, c.backupFolders);
    std::vector<std::u16string> shown;
    for (const auto& box : w.boxes) shown.push_back(box.text);
    EXPECT_EQ(shown, c.messages);
    // `boxes[0]` exists here, because every EACCES case expects a message.
    if (c.folderResult == EACCES) {
      EXPECT_EQ(w.boxes[0].type, MB_ICONINFORMATION);
      EXPECT_EQ(k.chooserTexts, (std::vector<std::u16string>{u"Folders", u"Select a path to save the Dongle backup file :"}));
    }
  }
}

// Cancel makes no set or bind call and still clears the typed passwords.
TEST_F(KeySetupDialogTest, CancelChangesNothingAndClearsTheEdits) {
  Open("", u"");
  window.Type(IDC_SETUP_PASSWORD, u"abc");
  window.Type(IDC_SETUP_CONFIRM, u"abc");
  dialog->OnCommand(IDCANCEL);
  EXPECT_EQ(window.ended, IDCANCEL);
  EXPECT_EQ(key.sets + key.binds, 0);
  EXPECT_EQ(window.at(IDC_SETUP_PASSWORD).text, u"");
  EXPECT_EQ(window.at(IDC_SETUP_CONFIRM).text, u"");
}

// The timer fires once: it brings the window to the front, focuses the password and is removed.
TEST_F(KeySetupDialogTest, TheForegroundTimerFocusesThePassword) {
  Open("", u"");
  window.focus = 0;
  dialog->OnTimer(kForegroundTimer);
  EXPECT_EQ(window.broughtToFront, 1);
  EXPECT_EQ(window.focus, IDC_SETUP_PASSWORD);
  EXPECT_EQ(window.timers.count(kForegroundTimer), 0u);
}

// The set-up on a key of the key library, bound in the machine's settings:
// afterwards the bound key opens with the new password, and each set-up of
// the day writes a backup of its own.
class KeySetupOnAKeyTest : public lockvane::test::KeyTest {
 protected:
  // Writes default machine settings and adds one factory key with serial SN-FACTORY; backups go
  // under a program folder inside the test directory.
  void SetUp() override {
    KeyTest::SetUp();
    RegisterMainProgramStrings();
    ASSERT_EQ(WriteDefaultPcSettings(), 0u);
    lockvane::test::KeySpec factory;
    factory.letter = 'F';
    factory.serial = "SN-FACTORY";
    factory.identitySeed = 0;
    addKey(factory);
    m_program = m_dir / "program";
    std::filesystem::create_directories(m_program);
  }

  // Runs one whole set-up and returns the ending code, or 0 if the dialog stayed open. The welcome
  // must appear exactly when that code is IDOK.
  int SetUpOnce(const char16_t* password) {
    PendlinkContext* context = nullptr;
    EXPECT_TRUE(FindFactoryKey(&context));
    KeySetupServices services = KeySetupServices::Defaults();
    // The trailing slash lets backups land in program/Data.
    services.programFolder = [this] { return lockvane::text::Utf8ToUtf16(m_program.string() + "/"); };
    int welcomes = 0;
    services.showWelcome = [&] { ++welcomes; };
    CLockvane3InitialDlg dialog(services);
    FakeControls window{KeySetupDialogTemplate()};
    EXPECT_TRUE(dialog.LoadKeyToken(context));
    dialog.InitDialog(window);
    window.Type(IDC_SETUP_PASSWORD, password);
    // After the first run the key has a password, so later runs see the existing form and need no
    // confirmation.
    if (dialog.fresh()) window.Type(IDC_SETUP_CONFIRM, password);
    dialog.OnCommand(IDOK);
    dialog.Destroy();
    FreeFactoryKeyContext(context);
    EXPECT_EQ(welcomes, window.ended == IDOK ? 1 : 0);
    return window.ended.value_or(0);
  }

  std::filesystem::path m_program;
};

TEST_F(KeySetupOnAKeyTest, TheKeyOpensWithTheNewPasswordAndEachSetUpWritesItsOwnBackup) {
  ASSERT_EQ(SetUpOnce(u"Correct Horse 9"), IDOK);
  TokenInfo token{};
  ReportedKeyList reported;
  DWORD newBackupKey = 0;
  // 1 means exactly one bound key was found, filling `token` for the checks below.
  ASSERT_EQ(FindBoundKey(&token, &reported, &newBackupKey), 1);
  EXPECT_TRUE(VerifyTokenPassword("Correct Horse 9", token));
  EXPECT_FALSE(VerifyTokenPassword("correct horse 9", token));

  // The key now has a password: a second set-up asks for it.
  ASSERT_EQ(SetUpOnce(u"Correct Horse 9"), IDOK);
  // The three runs each write a 512-byte backup into the same folder.
  ASSERT_EQ(SetUpOnce(u"Correct Horse 9"), IDOK);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_program / "Data")) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(entry.file_size(), 512u);
  }
  // After sorting, "(" sorts before ".", so the "(1)" and "(2)" names come first and the plain
  // name last.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u);
  // 14 is the length of "LV_SN-FACTORY_", the prefix built from the key's serial.
  EXPECT_EQ(names[0].substr(0, 14), "LV_SN-FACTORY_");
  EXPECT_NE(names[0].find("(1).lvb"), std::string::npos);
  EXPECT_NE(names[1].find("(2).lvb"), std::string::npos);
  // The plain name has no counter suffix, so only its length is compared, whatever day is in the
  // name.
  EXPECT_EQ(names[2].size(), std::string("LV_SN-FACTORY_20261213.lvb").size());
}

}  // namespace
}  // namespace lockvane::mainapp::test
