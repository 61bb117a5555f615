// The rescue page over plain controls, without a backup loaded.
#include "advtool/dialogs/rescue_mount_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "advtool/dialogs/templates/rescue_mount_dialog.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "advtool/strings/advtool_strings.h"
#include "core/records/backup_file.h"
#include "core/records/token_store.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

TEST(RescueMountDialogTest, WithoutABackupNothingIsOfferedAndDecryptNeedsBothPaths) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  CRescueMountDlg dialog(u"");
  FakeControls c(RescueMountDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.caption, u"Safetybox Recovery Tool");
  EXPECT_EQ(c.at(IDC_RM_BOX_LABEL).text, u"Not found any Safetybox...");
  EXPECT_EQ(c.at(IDC_RM_BOX_LABEL).look.colour, 0x646464u);
  EXPECT_FALSE(c.at(IDC_RM_MOUNT).enabled);
  EXPECT_FALSE(c.at(IDC_RM_UNMOUNT).enabled);
  EXPECT_FALSE(c.at(IDC_RM_BOXES).enabled);
  EXPECT_FALSE(c.at(IDC_RM_HINT).visible);

  dialog.OnCommand(IDC_RM_SHOW_HINT);
  EXPECT_TRUE(c.at(IDC_RM_HINT).visible);
  EXPECT_TRUE(c.at(IDC_RM_HINT_LABEL).visible);

  c.Type(IDC_RM_SOURCE, u"/tmp/a.LVCFS");
  dialog.OnCommand(IDC_RM_DECRYPT);
  ASSERT_EQ(c.boxes.size(), 1u);
  EXPECT_EQ(c.boxes[0].text, u"Both file paths field cannot be blank!");

  dialog.OnCommand(IDOK);  // Enter closes nothing
  EXPECT_FALSE(c.ended.has_value());
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(c.ended, IDCANCEL);
}

// Shown again, the page shows the backup it loaded (not a newer one in the
// folder, nor an empty path beside the old box list) and the cursor is in
// the cleared password field. Enter loads nothing, and the destination
// takes only what its picker chose.
TEST(RescueMountDialogTest, ShownAgainItKeepsItsBackupAndFocusesThePassword) {
  RegisterAdvancedToolStrings();
  g_toolLanguage = 0;
  testing::TempMachine machine;
  const std::string data = machine.makeFolder("Data");
  const std::u16string first = text::Utf8ToUtf16(data + "/LV_AAA111_20261213.lvb");
  ASSERT_NO_FATAL_FAILURE(
      test::MakeKeyWithPassword(machine.folder(), "a.img", 'K', "AAA111", "pw", u"the usual one", first));

  CRescueMountDlg dialog(text::Utf8ToUtf16(data));
  {
    FakeControls c(RescueMountDialogTemplate());
    dialog.InitDialog(c);
    EXPECT_EQ(c.at(IDC_RM_BACKUP_PATH).text, first);
    EXPECT_EQ(c.focus, IDC_RM_PASSWORD);
    c.Type(IDC_RM_PASSWORD, u"typed");
    c.Type(IDC_RM_BACKUP_PATH, u"/nowhere.lvb");
    dialog.OnCommand(IDOK);
    EXPECT_TRUE(c.boxes.empty()) << "Enter does nothing";
    EXPECT_FALSE(c.ended.has_value());
    dialog.OnCommand(IDC_RM_SHOW_HINT);
    dialog.OnCommand(IDCANCEL);
    EXPECT_EQ(c.ended, IDCANCEL);
    dialog.Destroy();
  }
  // A newer backup appears meanwhile.
  std::filesystem::copy_file(data + "/LV_AAA111_20261213.lvb", data + "/LV_AAA111_20261214.lvb");
  FakeControls c(RescueMountDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.at(IDC_RM_BACKUP_PATH).text, first);
  EXPECT_EQ(c.at(IDC_RM_HINT).text, u"the usual one");
  EXPECT_FALSE(c.at(IDC_RM_HINT).visible);
  EXPECT_TRUE(c.at(IDC_RM_SHOW_HINT).visible);
  EXPECT_TRUE(c.at(IDC_RM_BACKUP_INFO).visible);
  EXPECT_EQ(c.at(IDC_RM_PASSWORD).text, u"");
  EXPECT_EQ(c.focus, IDC_RM_PASSWORD);
  EXPECT_TRUE(c.at(IDC_RM_DESTINATION).readOnly);
  EXPECT_FALSE(c.at(IDC_RM_SOURCE).readOnly);
}

}  // namespace
}  // namespace lockvane::advtool
