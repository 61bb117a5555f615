/*
 * Checks CPasswordDlg over a FakeControls window. The dialog shows its texts and limits the edit
 * to 32 units, and an optional hint sits behind a toggle button. It refuses an empty password, and
 * on OK hands back the typed text as UTF-8 through password() and empties the edit. Cancel,
 * closing the window and WipePassword each leave no typed text behind. The bounded UTF-16 to UTF-8
 * cut is checked on its own at the end.
 */
#include "mainapp/dialogs/password_dialog.h"

#include <cstring>

#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/strings/string_ids.h"

namespace lockvane::mainapp::test {
namespace {

class PasswordDialogTest : public DialogTest {
 protected:
  // The hint is set before InitDialog, which fills the hint edit and decides whether the hint
  // controls appear.
  void Open(const char16_t* hint) {
    dialog.SetHint(hint);
    dialog.InitDialog(window);
  }
  CPasswordDlg dialog;
  FakeControls window{PasswordDialogTemplate()};
};

TEST_F(PasswordDialogTest, OpensWithItsTextsTheEditFocusedAndTheForegroundTimer) {
  Open(u"");
  EXPECT_EQ(window.caption, u"Master Password verification");
  EXPECT_EQ(window.at(IDC_PASSWORD_LABEL).text, u"Password :");
  EXPECT_EQ(window.at(IDC_PASSWORD_HINT_LABEL).text, u"Hint :");
  EXPECT_EQ(window.at(IDOK).text, u"OK");
  EXPECT_EQ(window.at(IDCANCEL).text, u"Cancel");
  EXPECT_EQ(window.at(IDC_PASSWORD_EDIT).limit, 32);
  EXPECT_EQ(window.focus, IDC_PASSWORD_EDIT);
  EXPECT_EQ(window.timers.at(kForegroundTimer), 300u);
  EXPECT_EQ(window.at(IDC_HINT_BUTTON).tip, u"Show hint.");
  EXPECT_EQ(window.at(IDC_HINT_BUTTON).icons[0], IDI_HINT);
  EXPECT_EQ(window.at(IDC_HINT_BUTTON).buttonLook.hoverBackShade, 20);
}

TEST_F(PasswordDialogTest, WithoutAHintThereIsNoHintButton) {
  Open(u"");
  EXPECT_FALSE(window.at(IDC_HINT_BUTTON).visible);
  EXPECT_FALSE(window.at(IDC_PASSWORD_HINT_LABEL).visible);
  EXPECT_FALSE(window.at(IDC_PASSWORD_HINT_EDIT).visible);
}

TEST_F(PasswordDialogTest, TheHintButtonShowsAndHidesTheHint) {
  Open(u"my cat");
  ASSERT_TRUE(window.Clickable(IDC_HINT_BUTTON));
  EXPECT_FALSE(window.at(IDC_PASSWORD_HINT_EDIT).visible);
  EXPECT_EQ(window.at(IDC_PASSWORD_HINT_EDIT).text, u"my cat");
  EXPECT_TRUE(window.at(IDC_PASSWORD_HINT_EDIT).readOnly);

  // Focus is cleared first, so the check below proves the toggle puts focus back on the password
  // edit.
  window.focus = 0;
  dialog.OnCommand(IDC_HINT_BUTTON);
  EXPECT_TRUE(window.at(IDC_PASSWORD_HINT_LABEL).visible);
  EXPECT_TRUE(window.at(IDC_PASSWORD_HINT_EDIT).visible);
  EXPECT_EQ(window.focus, IDC_PASSWORD_EDIT);

  dialog.OnCommand(IDC_HINT_BUTTON);
  EXPECT_FALSE(window.at(IDC_PASSWORD_HINT_LABEL).visible);
  EXPECT_FALSE(window.at(IDC_PASSWORD_HINT_EDIT).visible);
}

TEST_F(PasswordDialogTest, AHintIsCutTo32Units) {
  Open(u"0123456789abcdefghijklmnopqrstuvwxyz");
  // Only the first 32 of the 36 units are kept.
  EXPECT_EQ(window.at(IDC_PASSWORD_HINT_EDIT).text, u"0123456789abcdefghijklmnopqrstuv");
}

TEST_F(PasswordDialogTest, AnEmptyPasswordIsRefusedAndTheDialogStays) {
  Open(u"");
  dialog.OnCommand(IDOK);
  EXPECT_FALSE(window.ended.has_value());
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, u"Incorrect password!");
  // This dialog's box carries the caption 'Message', while the PIN dialog's empty-code box has
  // none.
  EXPECT_EQ(window.boxes[0].caption, u"Message");
  EXPECT_EQ(window.boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(window.focus, IDC_PASSWORD_EDIT);
}

TEST_F(PasswordDialogTest, OkHandsBackThePasswordAndClearsTheEdit) {
  Open(u"");
  window.Type(IDC_PASSWORD_EDIT, u"Secret pass 1");
  dialog.OnCommand(IDOK);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_STREQ(dialog.password(), "Secret pass 1");
  EXPECT_EQ(window.at(IDC_PASSWORD_EDIT).text, u"");
  // WipePassword empties the held password once the caller has used it.
  dialog.WipePassword();
  EXPECT_STREQ(dialog.password(), "");
}

TEST_F(PasswordDialogTest, No33rdCharacterCanBeTyped) {
  Open(u"");
  window.Type(IDC_PASSWORD_EDIT, u"0123456789abcdefghijklmnopqrstuvwxyz");
  dialog.OnCommand(IDOK);
  // The 32-unit edit limit drops the last 4 of the 36 typed characters before OK reads them.
  EXPECT_STREQ(dialog.password(), "0123456789abcdefghijklmnopqrstuv");
}

TEST_F(PasswordDialogTest, CancelEndsWithCancelAndClearsTheEdit) {
  Open(u"");
  window.Type(IDC_PASSWORD_EDIT, u"half typed");
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(window.ended, IDCANCEL);
  EXPECT_EQ(window.at(IDC_PASSWORD_EDIT).text, u"");
  EXPECT_STREQ(dialog.password(), "");
}

TEST_F(PasswordDialogTest, TheForegroundTimerRunsOnceAndRaisesOnlyAVisibleWindow) {
  Open(u"");
  window.windowVisible = false;
  // The timer is killed on its first tick even when the window is hidden, and then nothing is
  // raised.
  dialog.OnTimer(kForegroundTimer);
  EXPECT_EQ(window.timers.count(kForegroundTimer), 0u);
  EXPECT_EQ(window.broughtToFront, 0);

  CPasswordDlg second;
  FakeControls shown{PasswordDialogTemplate()};
  second.InitDialog(shown);
  second.OnTimer(kForegroundTimer);
  EXPECT_EQ(shown.broughtToFront, 1);
}

TEST_F(PasswordDialogTest, ClosingTheWindowClearsTheEdit) {
  Open(u"");
  window.Type(IDC_PASSWORD_EDIT, u"typed");
  dialog.Destroy();
  EXPECT_EQ(window.at(IDC_PASSWORD_EDIT).text, u"");
}

// Passwords are kept as at most 32 bytes of UTF-8, whole characters only, so
// the set-up and every later check cut a long password the same way.
TEST(PasswordText, CutToWholeCharactersWithin32Bytes) {
  const struct {
    std::u16string typed;
    std::string kept;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {std::u16string(33, u'x'), std::string(32, 'x')},
      {std::u16string(17, u'\u00e9'), [] {
         std::string s;
         for (int i = 0; i < 16; ++i) s += "\xc3\xa9";
         return s;
       }()},
      {std::u16string(11, u'\u20ac'), [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "\xe2\x82\xac";
         return s;
       }()},
      {u"ab\U0001F600", "ab\xf0\x9f\x98\x80"},
      {u"a\xd800z", "a\xef\xbf\xbdz"},
  };
  for (const auto& c : cases) {
    char out[33];
    // Filling with 0x55 proves that the terminator at out[n] is written by the call and not left
    // over.
    std::memset(out, 0x55, sizeof out);
    // Seventeen two-byte characters make 34 bytes, so 16 are kept. Eleven three-byte ones make 33,
    // so 10 are kept. A character is never split, and a lone surrogate unit comes out as a
    // three-byte sequence in its place.
    const std::size_t n = Utf16ToBoundedUtf8(c.typed.c_str(), out, 32);
    EXPECT_EQ(std::string(out, n), c.kept);
    EXPECT_EQ(out[n], '\0');
  }
}

}  // namespace
}  // namespace lockvane::mainapp::test
