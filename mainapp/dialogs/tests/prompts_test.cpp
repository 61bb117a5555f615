// The small prompts: delete a cloud box, the Symantec warning, the unmount
// retry, and the welcome window.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "mainapp/dialogs/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/symantec_dialog.h"
#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/templates/symantec_dialog.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/dialogs/unmount_retry_dialog.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp::test {
namespace {

using PromptsTest = DialogTest;

// InitDialog fills the FakeControls built from the template. The test then reads the caption,
// texts, check state and button kinds straight from the fake, so no real window is created.
TEST_F(PromptsTest, DeletePromptAsksWithYesAndNo) {
  CDeleteCloudSafetyboxPromptDlg dialog;
  FakeControls window{DeleteCloudPromptDialogTemplate()};
  dialog.InitDialog(window);
  EXPECT_EQ(window.caption, u"");
  EXPECT_EQ(window.at(IDC_DELETE_QUESTION).text, u"Are you sure you want to delete this Cloud Safetybox?");
  EXPECT_EQ(window.at(IDOK).text, u"Yes");
  EXPECT_EQ(window.at(IDCANCEL).text, u"No");
  EXPECT_EQ(window.at(IDC_DELETE_PRESERVE).text, u"Preserve encrypted files in \\$LockvaneSafetybox.");
  EXPECT_FALSE(window.at(IDC_DELETE_PRESERVE).checked);
  // Enter presses the default button, which is No.
  EXPECT_EQ(window.at(IDCANCEL).kind, lockvane::mfc::ControlKind::DefButton);
  EXPECT_EQ(window.at(IDOK).kind, lockvane::mfc::ControlKind::Button);
}

// Each case ticks or clears the preserve box after InitDialog, as the user would, then sends one
// command. Preserve cleared with OK gives deleteFiles 1, and preserve ticked with OK gives 0.
// Cancel leaves deleteFiles at 1 whatever the box shows, so only OK reads the box.
TEST_F(PromptsTest, DeletePromptAnswers) {
  const struct {
    bool preserve;
    int command;
    int result;
    int deleteFiles;
  } cases[] = {{false, IDOK, IDOK, 1}, {true, IDOK, IDOK, 0}, {true, IDCANCEL, IDCANCEL, 1}, {false, IDCANCEL, IDCANCEL, 1}};
  for (const auto& c : cases) {
    CDeleteCloudSafetyboxPromptDlg dialog;
    FakeControls window{DeleteCloudPromptDialogTemplate()};
    dialog.InitDialog(window);
    // This is set after InitDialog, so it overrides the unchecked state the dialog starts with.
    window.at(IDC_DELETE_PRESERVE).checked = c.preserve;
    dialog.OnCommand(c.command);
    EXPECT_EQ(window.ended, c.result);
    EXPECT_EQ(dialog.deleteFiles(), c.deleteFiles);
  }
}

// Each test gets a fresh TempMachine, built after DialogTest::SetUp. Stored() reads CheckTime back
// from HKEY_LOCAL_MACHINE, so every test starts from whatever state TempMachine provides.
class SymantecTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    m_machine = std::make_unique<lockvane::testing::TempMachine>();
  }
  void TearDown() override { m_machine.reset(); }
  // "CheckTime" as stored, or nothing.
  std::optional<LONGLONG> Stored() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quelmar\\Lockvane4", 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    // The buffer is twice the expected size. A value of 9 to 16 bytes still reads and fails the
    // size check, while anything longer fails the query and yields nothing.
    BYTE bytes[16] = {};
    DWORD size = sizeof bytes;
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, u"CheckTime", nullptr, &type, bytes, &size);
    // The key is closed before the read result is examined, so both return paths release the
    // handle.
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return {};
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 8u);
    LONGLONG value = 0;
    // Bytes are folded from index 7 down to 0, so byte 0 becomes the lowest byte. Stored bytes 01
    // 00 00 00 00 00 00 00 read back as 1.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
  }
  std::unique_ptr<lockvane::testing::TempMachine> m_machine;
};

TEST_F(SymantecTest, ShowsItsWarningUnderItsOwnTitle) {
  SymantecDlg dialog;
  FakeControls window{SymantecDialogTemplate()};
  dialog.InitDialog(window);
  EXPECT_EQ(window.caption, u"Warning");
  EXPECT_EQ(window.at(IDC_SYMANTEC_TEXT).text, English(3308));
  EXPECT_EQ(window.at(IDC_SYMANTEC_NEVER_AGAIN).text, u"Don't show this message again");
}

// The machine is rebuilt for every case, so a value stored by one case can't satisfy Stored() in
// the next. With the box ticked, Esc still reports neverAgain 1 yet stores nothing, so only OK
// writes CheckTime.
TEST_F(SymantecTest, OkStoresTheTimeOrNeverAgainAndEscStoresNothing) {
  const struct {
    int clicks;  // on the check box, each one toggling it
    int command;
    bool neverAgain;
    bool stored;
  } cases[] = {{0, IDOK, false, true}, {1, IDOK, true, true}, {2, IDOK, true, true}, {1, IDCANCEL, true, false}};
  for (const auto& c : cases) {
    m_machine.reset();
    m_machine = std::make_unique<lockvane::testing::TempMachine>();
    SymantecDlg dialog;
    FakeControls window{SymantecDialogTemplate()};
    dialog.InitDialog(window);
    for (int i = 0; i < c.clicks; ++i) {
      window.at(IDC_SYMANTEC_NEVER_AGAIN).checked = !window.at(IDC_SYMANTEC_NEVER_AGAIN).checked;
      dialog.OnCommand(IDC_SYMANTEC_NEVER_AGAIN);
    }
    // Readings taken on both sides of the command bound the time the dialog may store: it must
    // fall between before and after.
    const LONGLONG before = CurrentCheckTimeSeconds();
    dialog.OnCommand(c.command);
    const LONGLONG after = CurrentCheckTimeSeconds();
    EXPECT_EQ(window.ended, c.command);
    EXPECT_EQ(dialog.neverAgain(), c.neverAgain ? 1 : 0);
    const std::optional<LONGLONG> stored = Stored();
    ASSERT_EQ(stored.has_value(), c.stored);
    if (!c.stored) continue;
    if (c.neverAgain) {
      // With never-again the stored value is the constant 1, not a time.
      EXPECT_EQ(*stored, 1);
    } else {
      EXPECT_GE(*stored, before);
      EXPECT_LE(*stored, after);
    }
  }
}

// Bracketed by the precise clock: time() reads the kernel's coarse one, which
// lags a new second by a few milliseconds.
LONGLONG preciseSecondsSince1601() {
  // Only whole seconds are kept and tv_nsec is dropped, matching the whole-second value the
  // check-time function is compared with.
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) + 11644473600LL;  // 1601-01-01 to the Unix epoch
}

// The function under test is read between two precise readings. SymantecCheckTimeValue gives 1
// when never-again is 1 and the time itself when it is 0, the same split the dialog's OK makes.
TEST(CheckTime, SecondsSince1601) {
  const LONGLONG before = preciseSecondsSince1601();
  const LONGLONG now = CurrentCheckTimeSeconds();
  const LONGLONG after = preciseSecondsSince1601();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_EQ(SymantecCheckTimeValue(1, now), 1);
  EXPECT_EQ(SymantecCheckTimeValue(0, now), now);
}

// The letter 'G' passed to the constructor appears in both the caption and the text, so both
// strings are built from it.
TEST_F(PromptsTest, UnmountRetryNamesTheLetterAndOffersRetryAndForce) {
  CUnmountRetryDlg dialog('G', 1);
  FakeControls window{UnmountRetryDialogTemplate()};
  dialog.InitDialog(window);
  EXPECT_EQ(window.caption, u"Safetybox [G:] is failed to be locked.");
  EXPECT_EQ(window.at(IDC_UNMOUNT_TEXT).text,
            u"Lockvane is unable to lock the Safetybox [G:]. There might be some programs using files in Safetybox "
            u"[G:]. Please close the programs (including Explorer.exe), and then click [Retry] to retry or click "
            u"[Force lock] to discard any changes.");
  EXPECT_EQ(window.at(IDC_UNMOUNT_RETRY).text, u"Retry");
  EXPECT_EQ(window.at(IDC_UNMOUNT_FORCE).text, u"Force lock");
}

// Retry ends with IDOK and force 0, and Force lock ends with IDOK and force 1 in either mode.
// Cancel ends the window only when allowCancel is 1. OK never ends it, and an empty result means
// the window stays open.
TEST_F(PromptsTest, UnmountRetryAnswers) {
  const struct {
    int allowCancel;
    int command;
    std::optional<int> result;
    BYTE force;
  } cases[] = {
      {0, IDC_UNMOUNT_RETRY, IDOK, 0}, {0, IDC_UNMOUNT_FORCE, IDOK, 1}, {1, IDC_UNMOUNT_FORCE, IDOK, 1},
      {0, IDCANCEL, std::nullopt, 0},  {1, IDCANCEL, IDCANCEL, 0},       {1, IDOK, std::nullopt, 0},
      {0, IDOK, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    CUnmountRetryDlg dialog('H', c.allowCancel);
    FakeControls window{UnmountRetryDialogTemplate()};
    dialog.InitDialog(window);
    dialog.OnCommand(c.command);
    // The inputs are streamed so that a failure names its row, since every row reports from this
    // same line.
    EXPECT_EQ(window.ended, c.result) << c.allowCancel << " " << c.command;
    EXPECT_EQ(dialog.force(), c.force);
  }
}

// The two lambdas are the dialog's hooks: the first counts showings and notes whether the window
// had already ended, the second counts Get App clicks.
TEST_F(PromptsTest, WelcomeSetsItsLookAndOnlyStartUseClosesIt) {
  int shown = 0;
  int getApp = 0;
  bool endedWhenShown = false;
  FakeControls window{WelcomeDialogTemplate()};
  CWelcomeDlg dialog({[&] {
                        ++shown;
                        // Reading ended inside the hook records whether the show hook ran before
                        // or after the window closed.
                        endedWhenShown = window.ended.has_value();
                      },
                      [&] { ++getApp; }});
  dialog.InitDialog(window);
  EXPECT_EQ(window.caption, u"");
  EXPECT_EQ(window.at(IDC_WELCOME_START).text, u"Start use");
  EXPECT_EQ(window.at(IDC_WELCOME_START).icons[1], IDI_WELCOME_START);
  EXPECT_EQ(window.at(IDC_WELCOME_TITLE).text, u"Welcome to Lockvane 4.2");
  EXPECT_EQ(window.at(IDC_WELCOME_TITLE).look.colour, 0x00EECE8Cu);
  EXPECT_TRUE(window.at(IDC_WELCOME_TITLE).look.italic);
  EXPECT_EQ(window.at(IDC_WELCOME_TITLE).look.pointSize, 14);
  EXPECT_EQ(window.at(IDC_WELCOME_BLURB).text, English(3294));
  EXPECT_EQ(window.at(IDC_WELCOME_BLURB).look.colour, 0x00FFFFFFu);
  EXPECT_EQ(window.at(IDC_WELCOME_BLURB).look.pointSize, 11);
  EXPECT_TRUE(window.at(IDC_WELCOME_GET_APP).look.underline);
  EXPECT_TRUE(window.at(IDC_WELCOME_GET_APP).look.link);
  for (int id : {IDC_WELCOME_TITLE, IDC_WELCOME_BLURB, IDC_WELCOME_GET_APP}) EXPECT_EQ(window.at(id).look.face, u"Arial");

  // Enter and Esc are ignored, and Get App only calls its hook. Only Start use calls the show hook
  // and then ends with IDOK.
  dialog.OnCommand(IDOK);
  dialog.OnCommand(IDCANCEL);
  EXPECT_FALSE(window.ended.has_value());
  dialog.OnCommand(IDC_WELCOME_GET_APP);
  EXPECT_EQ(getApp, 1);
  EXPECT_FALSE(window.ended.has_value());
  dialog.OnCommand(IDC_WELCOME_START);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(endedWhenShown);
  EXPECT_EQ(window.ended, IDOK);
}

// "5.10.1" gives 5 and 10. A single field, an empty or non-numeric string, a zero major ("0.9.1")
// or a negative minor ("3.-1") all fall back to 4.2.
TEST(WelcomeVersion, FirstTwoFieldsOrFourPointTwo) {
  const struct {
    const char* text;
    int major;
    int minor;
  } cases[] = {{"4.2.14.909 (x64)", 4, 2}, {"5.10.1", 5, 10}, {"0.9.1", 4, 2}, {"7", 4, 2}, {"", 4, 2}, {"x.y", 4, 2}, {"3.-1", 4, 2}};
  for (const auto& c : cases) {
    // The outputs start at 0, so the 4.2 fallback must be written by WelcomeVersion itself.
    int major = 0;
    int minor = 0;
    WelcomeVersion(c.text, &major, &minor);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

}  // namespace
}  // namespace lockvane::mainapp::test
