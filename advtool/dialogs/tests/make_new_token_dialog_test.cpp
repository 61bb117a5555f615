// The format page over plain controls, on a key made by lvmachine.
#include "advtool/dialogs/make_new_token_dialog.h"

#include <gtest/gtest.h>

#include "advtool/dialogs/templates/make_new_token_dialog.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/strings/advtool_strings.h"
#include "core/records/token_store.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

TEST(MakeNewTokenDialogTest, ConfirmedFormatBacksUpThenEnds) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  // This builds a key image whose serial "AAA111" is the one entry expected in the key list.
  ASSERT_NO_FATAL_FAILURE(test::MakeKeyWithPassword(machine.folder(), "a.img", 'K', "AAA111", "old-pw", u""));

  // Formatting writes its automatic key backup into this fresh folder, which is counted at the
  // end.
  CMakeNewTokenDlg dialog(text::Utf8ToUtf16(machine.makeFolder("backup")));
  FakeControls c(MakeNewTokenDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.ItemTexts(IDC_MN_KEYS), std::vector<std::u16string>{u"AAA111"});
  // The first confirmation is refused, so the page stays open and formats nothing.
  c.answers.push_back(IDCANCEL);  // not now
  dialog.OnCommand(IDOK);
  EXPECT_FALSE(c.ended.has_value());
  c.answers.push_back(IDOK);
  dialog.OnCommand(IDOK);
  // There are three boxes in all: the backup notice for each of the two attempts, then the success
  // message.
  ASSERT_EQ(c.boxes.size(), 3u);
  EXPECT_EQ(c.boxes[0].text,
            u"Before format the Dongle, the key backup file will be generated automatically in the backup folder. ");
  EXPECT_EQ(c.boxes[2].text, u" Dongle format success.\u3002");
  EXPECT_EQ(c.ended, IDOK);
  // Exactly one backup file exists, so the refused attempt wrote nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(machine.folder() + "/backup"),
                          std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace lockvane::advtool
