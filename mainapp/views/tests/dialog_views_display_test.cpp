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

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "mainapp/dialogs/check_update_dialog.h"
#include "mainapp/dialogs/cloud_folder_dialogs.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "platform/inet/tests/local_http_server.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

FolderBrowserServices sampleFolders() {
  FolderBrowserServices s;
  s.userFolders = [](std::u16string* desktop, std::u16string* documents) {
    *desktop = u"/home/anna/Desktop";
    *documents = u"/home/anna/Documents";
    return true;
  };
  s.drives = [] { return std::vector<std::pair<char, unsigned>>{{'C', 3}, {'D', 5}, {'E', 2}}; };
  s.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    if (folder == u"C:") *names = {u"Program Files", u"Users", u"Windows"};
    else if (folder == u"C:\\Users") *names = {u"anna", u"Public"};
    else if (folder == u"/home/anna/Desktop") *names = {u"Projects"};
    else names->clear();
    return true;
  };
  s.exists = [](const std::u16string& folder) { return folder == u"C:\\Users"; };
  return s;
}

TEST_F(DialogViews, TheFolderBrowserAndTheCloudFolderWindowsBuildAndAnswerTheKeyboard) {
  {
    CFolderBrowserDlg browser(sampleFolders());
    browser.SetStartFolder(u"C:\\Users");
    LogicDialogView view(browser);
    ASSERT_TRUE(view.Create());
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(200);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1800_en").empty());
    // Picking an item fills the path; OK hands it back.
    mfc::Control* tree = view.GetDlgItem(IDC_FOLDER_TREE);
    const auto c = tree->GetTreeNextSibling(tree->GetTreeNextSibling(tree->GetTreeChild(0)));
    const auto users = tree->GetTreeNextSibling(tree->GetTreeChild(c));
    tree->SelectTreeItem(users);
    PumpEvents(100);
    EXPECT_EQ(view.GetDlgItemText(IDC_FOLDER_PATH), u"C:\\Users");
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1800_en_selected").empty());
    view.DestroyWindow();
  }
  {
    CSelectSyncFolderPathDlg choice([](const std::u16string&) { return true; });
    choice.SetFolderList(u"D:\\360Cloud\\Work|D:\\360Cloud\\Family|");
    LogicDialogView view(choice);
    ASSERT_TRUE(view.Create());
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1830_en").empty());
    view.DestroyWindow();
  }
  for (int kind : {CLOUD_KIND_CUSTOM, CLOUD_KIND_BAIDU}) {
    CSetUserDefineCloudSafetyboxDlg own;
    own.SetKind(kind);
    LogicDialogView view(own);
    ASSERT_TRUE(view.Create());
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    PumpEvents(150);
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), kind == CLOUD_KIND_BAIDU ? "1810_en_baidu" : "1810_en").empty());
    view.DestroyWindow();
  }
}

TEST_F(DialogViews, UserDefinedBoxTabOrderFollowsTheTemplateAndEscCancels) {
  CSetUserDefineCloudSafetyboxDlg own;
  LogicDialogView view(own);
  ASSERT_TRUE(view.Create());
  view.CenterWindow();
  view.ShowWindow(mfc::SW_SHOW);
  wxWindow* name = view.GetDlgItem(IDC_USER_CLOUD_NAME)->Window();
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), name));
  wxUIActionSimulator input;
  const int order[] = {IDC_USER_CLOUD_FOLDER, IDC_USER_CLOUD_BROWSE, IDOK, IDCANCEL};
  for (int id : order) {
    input.Char(WXK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == view.GetDlgItem(id)->Window(); }, 2000))
        << id << " focus: " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : -1);
  }
  input.Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([&] { return !view.IsWindowVisible(); }, 2000));
  view.DestroyWindow();
}

// The whole check against a local server with "nobody" at the console: the
// window offers the setup, and the file lands in nobody's folder, owned by
// nobody.
TEST_F(DialogViews, TheUpdateWindowRunsToTheEndAndTheFileLandsInTheUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
  lockvane::testing::TempMachine machine;
  std::ofstream(machine.path() / "console_user") << "nobody\n";
  chmod(machine.folder().c_str(), 0755);
  const std::string downloads = machine.makeFolder("drop");
  ASSERT_EQ(chown(downloads.c_str(), 65534, 65534), 0);
  lockvane::testing::LocalHttpServer server(std::map<std::string, std::string>{
      {"/files/lockvane4/Setup.exe", lockvane::testing::LocalHttpServer::ok(std::string(200000, 's'))}});
  server.SetResponse("/version.ini", lockvane::testing::LocalHttpServer::ok(
                                         "[Brantel]\nMajorVersion=4\nMinorVersion=2\nBuildVersion=15.1\nDownloadPath=" +
                                         server.url("/files/") +
                                         "\nEntry=lockvane4\nSetupFile=Setup.exe\nUpdateVersion=4.2.14.909\n"
                                         "UpdateFile=Update.exe\n"));
  UpdateServices services = UpdateServices::Defaults();
  services.installedVersion = [](std::string* v) {
    *v = "4.2.14.909";
    return true;
  };
  services.versionFileUrl = server.url("/version.ini");
  const std::string privateRoot = machine.makeFolder("private");
  services.makePrivateFolder = [privateRoot] {
    std::string pattern = privateRoot + "/u-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  };
  services.chooseFolder = [&](const std::u16string&, const std::u16string&, std::u16string* folder) {
    *folder = std::u16string(downloads.begin(), downloads.end());
    return true;
  };
  // The threads start a little late, so the checking state can be seen.
  services.startThread = [](std::function<void()> work) {
    std::thread([work = std::move(work)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      work();
    }).detach();
  };
  CCheckUpdateDlg check(services);
  LogicDialogView view(check);
  ASSERT_TRUE(view.Create());
  check.PlaceNearTaskbar();
  check.StartCheck();
  PumpEvents(250);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en_checking").empty());
  ASSERT_TRUE(PumpUntil([&] { return check.mode() == 1; }, 5000));
  PumpEvents(150);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en").empty());
  view.SendCommand(IDC_UPDATE_DOWNLOAD);
  const std::string target = downloads + "/Setup.exe";
  ASSERT_TRUE(PumpUntil([&] { return view.GetDlgItemText(IDC_UPDATE_TEXT) == u"Update file was successfully downloaded."; },
                        10000));
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en_downloaded").empty());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_size, 200000);
  EXPECT_TRUE(std::filesystem::is_empty(privateRoot));  // the temporary files went
  view.SendCommand(IDC_UPDATE_CLOSE);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp
