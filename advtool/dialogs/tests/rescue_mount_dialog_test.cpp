// The rescue page over plain controls, without a backup loaded.
#include "advtool/dialogs/rescue_mount_dialog.h"

#include <gtest/gtest.h>

#include "advtool/dialogs/templates/rescue_mount_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/tests/fake_controls.h"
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

}  // namespace
}  // namespace lockvane::advtool
