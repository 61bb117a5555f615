// The program's dialogs in real windows (xvfb-run): each template built with
// its logic through LogicDialogView, screenshot in English, and the unmount
// workers' question answered by a real dialog while the main thread runs.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include <wx/uiaction.h>

#include "mainapp/dialogs/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/key_setup_dialog.h"
#include "mainapp/dialogs/otp_unlock_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/symantec_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/unmount_retry_dialog.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "testsupport/display_test.h"
#include "platform/mfc/wx_support.h"
#include "platform/prompter/unmount_retry_prompt.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;
using mfc::testing::SaveScreenshot;

class DialogViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
  }
};

TEST_F(DialogViews, EveryDialogOfTheIssueBuildsWithItsLogic) {
  struct Shot {
    std::unique_ptr<DialogLogic> logic;
    const char* name;
  };
  std::vector<Shot> shots;
  shots.push_back({std::make_unique<CPasswordDlg>(), "1100_en"});
  shots.push_back({std::make_unique<COtpUnlockDlg>(), "2810_en"});
  shots.push_back({std::make_unique<CVDiskCreateDlg>(), "1700_en"});
  shots.push_back({std::make_unique<CDeleteCloudSafetyboxPromptDlg>(), "2890_en"});
  shots.push_back({std::make_unique<SymantecDlg>(), "237_en"});
  shots.push_back({std::make_unique<CUnmountRetryDlg>('K', 1), "1400_en"});
  shots.push_back({std::make_unique<CWelcomeDlg>(CWelcomeDlg::Owner{}), "196_en"});
  shots.push_back({std::make_unique<CLockvane3InitialDlg>(), "2000_en"});
  for (Shot& shot : shots) {
    LogicDialogView view(*shot.logic);
    ASSERT_TRUE(view.Create()) << shot.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), shot.name).empty()) << shot.name;
    view.DestroyWindow();
  }
}

TEST_F(DialogViews, AWorkersUnmountQuestionShowsTheRealDialogWhileTheMainThreadRuns) {
  InstallUnmountRetryView();
  auto answer = std::async(std::launch::async, [] {
    prompter::UnmountRetryQuestion question;
    question.letter = 'K';
    question.allowCancel = 0;
    return prompter::AskUnmountRetry(question);
  });
  mfc::testing::AnswerGuard guard(answer);
  wxWindow* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    window = mfc::testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel().Contains("[K:]"); });
    return window != nullptr;
  }));
  EXPECT_EQ(window->GetLabel(), "Safetybox [K:] is failed to be locked.");
  // Without cancel allowed, Esc and the close box leave it open.
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window));
  wxUIActionSimulator input;
  input.Char(WXK_ESCAPE);
  window->Close();
  PumpEvents(200);
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(window->IsShown());
  // Enter does nothing either, even with the focus on Retry.
  wxWindow* retry = window->FindWindow(IDC_UNMOUNT_RETRY);
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window, retry));
  input.Char(WXK_RETURN);
  PumpEvents(200);
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(window->IsShown());

  wxWindow* force = window->FindWindow(IDC_UNMOUNT_FORCE);
  ASSERT_NE(force, nullptr);
  input.MouseMove(force->GetScreenRect().GetPosition() + wxPoint(12, 10));
  PumpEvents(100);
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto result = answer.get();
  EXPECT_EQ(result.result, IDOK);
  EXPECT_EQ(result.force, 1);
  prompter::SetUnmountRetryPresenter({});
}

}  // namespace
}  // namespace lockvane::mainapp
