// The restore page over plain controls, with keys made by lvmachine.
#include "advtool/dialogs/restore_token_dialog.h"

#include <gtest/gtest.h>

#include "advtool/dialogs/templates/restore_token_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

TEST(RestoreTokenDialogTest, OneBlankKeyIsOfferedTwoAreNotAndAnEmptyPathWritesNothing) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  auto makeKey = [&](const char* name, char letter, const char* serial) {
    std::string out;
    ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " create-key " + machine.folder() + "/" + name +
                                    " --letter " + letter + " --serial " + serial + " 2>&1", &out), 0) << out;
  };
  makeKey("a.img", 'K', "AAA111");
  CRestoreTokenDlg dialog(u"");
  int done = 0;
  dialog.SetOnDone([&] { ++done; });
  FakeControls c(RestoreTokenDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.ItemTexts(IDC_RT_KEYS), std::vector<std::u16string>{u"AAA111"});
  EXPECT_TRUE(c.at(IDOK).enabled);
  EXPECT_EQ(c.at(IDC_RT_KEY_LABEL).text, u"Dongle: ");

  dialog.OnCommand(IDOK);
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.boxes[0].text, u"Select the key backup file path!");
  EXPECT_EQ(c.boxes[0].caption, u"Message");
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(c.ended.has_value()) << "the page stays for another try";

  makeKey("b.img", 'L', "BBB222");
  EXPECT_EQ(dialog.RefreshKeyList(), 2);
  EXPECT_FALSE(c.at(IDOK).enabled);
  EXPECT_EQ(c.at(IDC_RT_KEY_LABEL).text, u"Plug-in a new or formatted Dongle...");
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(c.ended, IDCANCEL);
  EXPECT_EQ(done, 2);
}

}  // namespace
}  // namespace lockvane::advtool
