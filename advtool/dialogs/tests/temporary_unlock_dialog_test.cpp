// The emergency unlock dialog over plain controls.
#include "advtool/dialogs/temporary_unlock_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using lockvane::mainapp::test::FakeControls;

// Checks the emergency unlock dialog through fake controls on a temporary machine, with the tool's
// strings registered in language 0 before each test. The test writes two `.lvb` files with
// different write times and checks that the newer one is preselected even though it is no backup,
// that a cancelled picker leaves the path alone, and that OK ends the dialog with IDOK although
// nothing was sent.
class TemporaryUnlockDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdvancedToolStrings();
    g_toolLanguage = 0;
  }
  testing::TempMachine m_machine;
};

TEST_F(TemporaryUnlockDialogTest, PreselectsTheNewestBackupAndOkClosesWhateverCameOfIt) {
  const std::string folder = m_machine.makeFolder("data");
  std::ofstream(folder + "/old.lvb") << "x";
  // Backdating the old file by a day makes `new.lvb` the newest by write time, whatever order the
  // folder lists them in.
  std::filesystem::last_write_time(folder + "/old.lvb",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  std::ofstream(folder + "/new.lvb") << "not a backup";
  CTemporaryMountDlg dialog(text::Utf8ToUtf16(folder));
  FakeControls c(TemporaryUnlockDialogTemplate());
  dialog.InitDialog(c);
  EXPECT_EQ(c.caption, u"Emergency unlock Lockvane");
  EXPECT_EQ(c.at(IDC_TU_BACKUP_PATH).text, text::Utf8ToUtf16(folder + "/new.lvb"));
  EXPECT_FALSE(c.at(IDC_TU_BACKUP_INFO).visible) << "a file that is no backup shows no date line";

  // A chooser that returns an empty string stands for the person closing the picker without
  // choosing a file.
  dialog.SetFileChooser([](const std::u16string&) { return std::u16string(); });
  dialog.OnCommand(IDC_TU_BROWSE);  // cancelled: nothing changes
  EXPECT_EQ(c.at(IDC_TU_BACKUP_PATH).text, text::Utf8ToUtf16(folder + "/new.lvb"));

  dialog.OnCommand(IDOK);  // no main program runs: it closes all the same
  EXPECT_FALSE(dialog.sent());
  EXPECT_EQ(c.ended, IDOK);
}

}  // namespace
}  // namespace lockvane::advtool
