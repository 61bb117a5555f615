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
#include "mainapp/dialogs/templates/notify_message_dialog.h"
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

#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/tip_dialogs.h"

namespace lockvane::mainapp {
namespace {

// The pop-ups, About and the phone app's window, each shown the way the
// program shows it, screenshot in English.
TEST_F(DialogViews, ThePopUpsAboutAndThePhoneAppWindowBuildWithEveryControl) {
  struct Shot {
    std::unique_ptr<DialogLogic> logic;
    const char* name;
  };
  std::vector<Shot> shots;
  auto about = std::make_unique<CAboutDlg>(OpenWebPage{});
  about->SetAboutDialogKeyInfo("QM0123456789AB", "QM0000000001CD", 2);
  shots.push_back({std::move(about), "1500_en"});
  shots.push_back({std::make_unique<CGetLockvaneAppDlg>(OpenWebPage{}), "2820_en"});
  shots.push_back({std::make_unique<CTipDlg>(TipKind::Initial), "1900_en"});
  shots.push_back({std::make_unique<CTipDlg>(TipKind::TemporaryUnlock), "2100_en"});
  shots.push_back({std::make_unique<CTipDlg>(TipKind::Removable), "2800_en"});
  for (Shot& shot : shots) {
    LogicDialogView view(*shot.logic);
    ASSERT_TRUE(view.Create()) << shot.name;
    const mfc::DialogTemplate* spec = view.Template();
    for (const auto& c : spec->controls) {
      if (c.id != 0xFFFF) {
        EXPECT_NE(view.GetDlgItem(c.id), nullptr) << shot.name << " " << c.id;
      }
    }
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(400);  // the phone app's QR codes come after 200 ms
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), shot.name).empty()) << shot.name;
    view.DestroyWindow();
  }
}

TEST_F(DialogViews, TheNotificationPopUpShowsBesideTheTaskbarAndPages) {
  CNotifyMessageDlg logic;
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  logic.AddMessage(u"Safetybox [K:] is locked successfully.");
  PumpEvents(100);
  EXPECT_TRUE(view.IsWindowVisible());
  mfc::ScreenRect display, work;
  view.GetDisplayAreas(&display, &work);
  const mfc::Rect at = view.GetWindowRect();
  EXPECT_EQ(at.x + at.width, work.right - 5);
  EXPECT_EQ(at.y + at.height, work.bottom - 5);
  logic.AddMessage(u"The Safetybox [L:] is created and opened successfully.");
  PumpEvents(300);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2300_en").empty());
  view.SendCommand(IDC_NOTIFY_PREVIOUS);
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2300_en_paged").empty());
  view.SendCommand(IDC_NOTIFY_CLOSE);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp
