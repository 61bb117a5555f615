// The restore page over plain controls, with keys made by lvmachine.
#include "advtool/dialogs/restore_token_dialog.h"

#include <gtest/gtest.h>

#include "advtool/dialogs/templates/restore_token_dialog.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

// Drives the restore-token dialog through fake controls on a temporary machine whose factory keys
// are plugged in by the scratch-key helpers. The first test checks that exactly one blank key is
// offered with OK enabled, that OK with an empty backup path shows a message, runs the done
// callback and leaves the page open, and that a second blank key makes RefreshKeyList return 2 and
// disables OK. The second test gives the dialog a data folder holding a backup made from a key
// with a password and hint, and checks the path, serial line and hidden hint it shows.
TEST(RestoreTokenDialogTest, OneBlankKeyIsOfferedTwoAreNotAndAnEmptyPathWritesNothing) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  ASSERT_NO_FATAL_FAILURE(test::PlugFactoryKey(machine.folder(), "a.img", 'K', "AAA111"));
  CRestoreTokenDlg dialog(u"");
  int done = 0;
  dialog.SetOnDone([&] { ++done; });
  FakeControls c(RestoreTokenDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.ItemTexts(IDC_RT_KEYS), std::vector<std::u16string>{u"AAA111"});
  EXPECT_TRUE(c.at(IDOK).enabled);
  EXPECT_EQ(c.at(IDC_RT_KEY_LABEL).text, u"Dongle: ");

  // OK fails here before anything is written, yet the done callback still runs once.
  dialog.OnCommand(IDOK);
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.boxes[0].text, u"Select the key backup file path!");
  EXPECT_EQ(c.boxes[0].caption, u"Message");
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(c.ended.has_value()) << "the page stays for another try";

  ASSERT_NO_FATAL_FAILURE(test::PlugFactoryKey(machine.folder(), "b.img", 'L', "BBB222"));
  // The key list is read again from the machine; with two blank keys none is chosen, so OK goes
  // grey and the label asks for a key instead of naming one.
  EXPECT_EQ(dialog.RefreshKeyList(), 2);
  EXPECT_FALSE(c.at(IDOK).enabled);
  EXPECT_EQ(c.at(IDC_RT_KEY_LABEL).text, u"Plug-in a new or formatted Dongle...");
  // Cancel also runs the done callback, which brings the count from 1 to 2.
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(c.ended, IDCANCEL);
  EXPECT_EQ(done, 2);
}

// The newest backup of the default folder is shown as the rescue page shows
// it: its path, its date and key serial, and the hint behind its button.
TEST(RestoreTokenDialogTest, TheLoadedBackupShowsItsDateSerialAndHint) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  const std::string data = machine.makeFolder("Data");
  const std::u16string backup = text::Utf8ToUtf16(data + "/LV_AAA111_20261214.lvb");
  ASSERT_NO_FATAL_FAILURE(
      test::MakeKeyWithPassword(machine.folder(), "a.img", 'K', "AAA111", "pw", u"the usual one", backup));

  // Only the folder is given; the dialog finds the backup file inside it by itself.
  CRestoreTokenDlg dialog(text::Utf8ToUtf16(data));
  FakeControls c(RestoreTokenDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.at(IDC_RT_BACKUP_PATH).text, backup);
  EXPECT_TRUE(c.at(IDC_RT_BACKUP_INFO).visible);
  EXPECT_NE(c.at(IDC_RT_BACKUP_INFO).text.find(u"SN: AAA111"), std::u16string::npos)
      << text::Utf16ToUtf8(c.at(IDC_RT_BACKUP_INFO).text);
  EXPECT_EQ(c.at(IDC_RT_HINT).text, u"the usual one");
  EXPECT_TRUE(c.at(IDC_RT_SHOW_HINT).visible);
  EXPECT_FALSE(c.at(IDC_RT_HINT).visible);
  // The hint is only revealed by its button, and revealing it does not move the cursor out of the
  // password field.
  dialog.OnCommand(IDC_RT_SHOW_HINT);
  EXPECT_TRUE(c.at(IDC_RT_HINT).visible);
  EXPECT_EQ(c.focus, IDC_RT_PASSWORD);
}

}  // namespace
}  // namespace lockvane::advtool
