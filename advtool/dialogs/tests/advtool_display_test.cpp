// The tool's dialogs in real windows (xvfb-run), in the three languages,
// with a screenshot of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "advtool/dialogs/main_dialog.h"
#include "advtool/dialogs/make_new_token_dialog.h"
#include "advtool/dialogs/rescue_mount_dialog.h"
#include "advtool/dialogs/restore_token_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/resources/resources.h"
#include "advtool/dialogs/temporary_unlock_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/mfc/dialog.h"
#include "platform/text/utf16.h"
#include "testsupport/display_test.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::SaveScreenshot;

struct Language {
  DWORD value;
  const char* name;
};
constexpr Language kLanguages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};

class AdvancedToolViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdvancedToolResources();
    RegisterAdvancedToolStrings();
    RegisterAdvancedToolDialogs();
    mfc::SetTextOffsetSource([] { return ToolLanguageOffset(g_toolLanguage); });
  }
  void TearDown() override {
    mfc::SetTextOffsetSource({});
    g_toolLanguage = 0;
  }
  testing::TempMachine m_machine;
};

TEST_F(AdvancedToolViews, TheEmergencyUnlockDialogInEveryLanguage) {
  const std::string folder = m_machine.makeFolder("data");
  std::ofstream(folder + "/LV_AAA111_20261214.lvb") << "not a backup";
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CTemporaryMountDlg logic(text::Utf8ToUtf16(folder));
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << language.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), std::string("tool_1400_") + language.name).empty());
    view.DestroyWindow();
  }
}

TEST_F(AdvancedToolViews, TheRescuePageInEveryLanguage) {
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CRescueMountDlg logic(u"");
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << language.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), std::string("tool_1200_") + language.name).empty());
    view.DestroyWindow();
  }
}

TEST_F(AdvancedToolViews, TheRestorePageInEveryLanguage) {
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CRestoreTokenDlg logic(u"");
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << language.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), std::string("tool_1100_") + language.name + "_nokey").empty());
    view.DestroyWindow();
  }
}

TEST_F(AdvancedToolViews, TheFormatPageInEveryLanguage) {
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CMakeNewTokenDlg logic(u"");
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << language.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), std::string("tool_1300_") + language.name + "_nokey").empty());
    view.DestroyWindow();
  }
}

TEST_F(AdvancedToolViews, TheMainWindowInEveryLanguage) {
  for (const Language& language : kLanguages) {
    g_toolLanguage = language.value;
    CLVAdvancedToolDlg logic(MainDialogHooks{}, false);
    mainapp::LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << language.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), std::string("tool_1000_") + language.name).empty());
    view.DestroyWindow();
  }
}

}  // namespace
}  // namespace lockvane::advtool
