// The advanced tool through the split (xvfb-run): its root side (ToolProgram,
// no toolkit) on a thread of its own with its own loop, the desktop's side
// (DesktopHost, as lv_desktopd --program=advtool runs it) on the toolkit's
// UI thread, the two over the tool's desktop socket on a scratch machine.
// The main window opens, its message box and a page run on the desktop, the
// page's file picker gets its tree from root, a second start's raise brings
// the tool's windows above one that covered them, and the reboot prompt
// asked by another process shows there.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/frame.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "advtool/app/tool_program.h"
#include "advtool/dialogs/templates/main_dialog.h"
#include "advtool/dialogs/templates/restore_token_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/logic/tool_window.h"
#include "advtool/resources/resources.h"
#include "advtool/strings/advtool_strings.h"
#include "core/system/wide_format.h"
#include "mainapp/desktop/desktopd/desktop_host.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/wx_support.h"
#include "platform/ui/message_box.h"
#include "testsupport/display_test.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

using mainapp::DesktopHost;
using mainapp::LogicDialogView;
using mfc::testing::PumpUntil;

class ToolSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(m_machine.path() / "console_user") << "nobody\n";
    // The desktop's side registers what lv_desktopd registers in tool mode.
    RegisterAdvancedToolResources();
    RegisterAdvancedToolStrings();
    RegisterAdvancedToolDialogs();
    g_toolLanguage = 0;
    m_host = std::make_unique<DesktopHost>(*mfc::GetUiLoop(), [this](const ui::MessageBoxRequest& request) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_boxes.push_back(request.text);
      // The user answers No to a question, OK to the rest.
      return (request.type & 0xF) == MB_YESNO ? IDNO : IDOK;
    });
  }
  void TearDown() override {
    if (m_root.joinable()) {
      // Whatever is still open ends with Cancel, and the tool with it.
      if (desktop::RootUiLoop* loop = m_loop.load()) loop->Post([this] { m_program.load()->EndAll(); });
      PumpUntil([this] { return m_ended.load(); }, 20000);
      m_host->Close();
      m_root.join();
    }
    m_host.reset();
    ui::SetMessageBoxPresenter({});
    mfc::SetTextOffsetSource({});
  }
  void lv(const std::string& args) {
    std::string out;
    ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " " + args + " 2>&1", &out), 0) << args << ": " << out;
  }

  // UI thread: root's side starts listening and runs the tool in `mode` on
  // its own thread; the desktop's side connects as the tool's desktop does.
  bool Start(ToolMode mode) {
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    m_root = std::thread([this, mode, &started] {
      desktop::RootUiLoop loop;
      mainapp::RemoteDesktop::Settings settings;
      settings.socketPath = desktop::ToolDesktopSocketPath();
      settings.desktopUid = [] { return ::geteuid(); };
      ToolProgram program(loop, std::move(settings));
      m_loop = &loop;
      m_program = &program;
      const bool ok = program.Start();
      started.set_value(ok);
      if (ok) program.Run(mode);
      program.Shutdown();
      m_program = nullptr;
      m_loop = nullptr;
      loop.Stop();
      m_ended = true;
    });
    if (!ready.get()) return false;
    const int fd = desktop::ConnectToRoot(desktop::ToolDesktopSocketPath());
    if (fd < 0) return false;
    m_host->Serve(fd, [] {});
    return true;
  }

  // The desktop's open window of a template, the newest first; nullptr when
  // none is up.
  LogicDialogView* Window(int templateId) {
    for (unsigned session = 64; session > 0; --session) {
      LogicDialogView* view = m_host->Dialog(session);
      if (view != nullptr && view->Template() != nullptr && view->Template()->id == templateId) return view;
    }
    return nullptr;
  }
  LogicDialogView* WaitShown(int templateId) {
    LogicDialogView* view = nullptr;
    PumpUntil([&] {
      view = Window(templateId);
      return view != nullptr && view->IsWindowVisible();
    }, 30000);
    return view != nullptr && view->IsWindowVisible() ? view : nullptr;
  }
  // The user clicks a button of a desktop window.
  static void Click(LogicDialogView* view, int id) {
    mfc::Control* control = view->GetDlgItem(id);
    ASSERT_NE(control, nullptr) << id;
    wxCommandEvent click(wxEVT_BUTTON, control->Window()->GetId());
    click.SetEventObject(control->Window());
    control->Window()->GetEventHandler()->ProcessEvent(click);
  }
  std::vector<std::u16string> Boxes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boxes;
  }

  testing::TempMachine m_machine;
  std::unique_ptr<DesktopHost> m_host;
  std::thread m_root;
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<ToolProgram*> m_program{nullptr};
  std::atomic<bool> m_ended{false};
  std::mutex m_lock;
  std::vector<std::u16string> m_boxes;
};

TEST_F(ToolSplit, TheMainWindowItsBoxAPageAndItsFilePickerRunOnTheDesktop) {
  ASSERT_TRUE(Start(ToolMode::kNormal));
  LogicDialogView* main = WaitShown(IDD_ADVANCED_TOOL);
  ASSERT_NE(main, nullptr) << "the main window did not come up on the desktop";
  EXPECT_EQ(main->WxWindow()->GetTitle(), mfc::ToWx(ToolText(2000)));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(main->WxWindow(), "tool_1000_en_split").empty());

  // No blank key: root's message box shows on the desktop and its OK returns.
  Click(main, IDC_MAKE_BACKUP_KEY);
  ASSERT_TRUE(PumpUntil([&] { return !Boxes().empty(); }, 30000));
  EXPECT_EQ(Boxes().front(), ToolText(2006)) << "the box root asked for";
  EXPECT_EQ(Window(IDD_RESTORE_TOKEN), nullptr);

  // With a blank key the page opens over the main window.
  lv("create-key " + m_machine.folder() + "/b.img --letter L --serial BBB222");
  Click(main, IDC_MAKE_BACKUP_KEY);
  LogicDialogView* page = WaitShown(IDD_RESTORE_TOKEN);
  ASSERT_NE(page, nullptr) << "the page did not come up on the desktop";
  EXPECT_FALSE(mfc::testing::SaveScreenshot(page->WxWindow(), "tool_1100_en_split").empty());

  // The main window waits for its page: its buttons and its close box do
  // nothing meanwhile (root takes the desktop's reports in order, so they
  // were handled once the picker below is up).
  const std::size_t boxesBefore = Boxes().size();
  Click(main, IDC_MAKE_BACKUP_KEY);
  main->WxWindow()->Close();

  // Its picker: root lists the folders, the desktop shows them as a tree.
  Click(page, IDC_RT_BROWSE);
  LogicDialogView* picker = WaitShown(mainapp::IDD_FOLDER_BROWSER);
  ASSERT_NE(picker, nullptr) << "the file picker did not come up on the desktop";
  EXPECT_EQ(Window(IDD_ADVANCED_TOOL), main) << "the main window closed under its page";
  EXPECT_EQ(Window(IDD_RESTORE_TOKEN), page) << "a second page opened";
  EXPECT_EQ(Boxes().size(), boxesBefore);
  EXPECT_FALSE(m_ended.load());
  EXPECT_TRUE(PumpUntil([&] { return picker->GetTreeChild(mainapp::IDC_FOLDER_TREE, 0) != 0; }, 30000));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(picker->WxWindow(), "tool_1800_en_split").empty());

  // A second start's raise: the tool's windows come above one that covered them.
  auto* cover = new wxFrame(nullptr, wxID_ANY, "Covering window", wxPoint(0, 0), wxSize(1200, 900));
  cover->Show();
  cover->Raise();
  auto above = [](const wxString& upper, const wxString& lower) {
    const std::string order = testing::ShellOutput("xwininfo -root -children");
    const std::size_t u = order.find(upper.utf8_string());
    const std::size_t l = order.find(lower.utf8_string());
    return u != std::string::npos && l != std::string::npos && u < l;
  };
  ASSERT_TRUE(PumpUntil([&] { return above("Covering window", picker->WxWindow()->GetTitle()); }));
  ASSERT_TRUE(PostToToolWindow(ToolWindowPath(), WM_ADVTOOL_BRING_TO_FRONT));
  EXPECT_TRUE(PumpUntil([&] { return above(picker->WxWindow()->GetTitle(), "Covering window"); }, 30000))
      << testing::ShellOutput("xwininfo -root -children");
  EXPECT_TRUE(PumpUntil([&] { return above(main->WxWindow()->GetTitle(), "Covering window"); }, 30000));
  cover->Destroy();

  // The reboot prompt another process asks for runs on the desktop over the
  // main window; its No restarts nothing.
  const std::size_t before = Boxes().size();
  ASSERT_TRUE(PostToToolWindow(ToolWindowPath(), WM_ADVTOOL_REBOOT));
  ASSERT_TRUE(PumpUntil([&] { return Boxes().size() > before; }, 30000));
  EXPECT_EQ(Boxes().back(), core::FormatU16(ToolText(2045).c_str(), ToolText(2017).c_str()));

  // Cancel and the close boxes: the tool ends.
  Click(picker, IDCANCEL);
  ASSERT_TRUE(PumpUntil([&] { return Window(mainapp::IDD_FOLDER_BROWSER) == nullptr; }, 30000));
  // The page has no Cancel button: its close box.
  page->WxWindow()->Close();
  ASSERT_TRUE(PumpUntil([&] { return Window(IDD_RESTORE_TOKEN) == nullptr; }, 30000));
  Click(main, IDCANCEL);
  EXPECT_TRUE(PumpUntil([&] { return m_ended.load(); }, 20000)) << "the tool did not end with its window";
}

TEST_F(ToolSplit, TheEmergencyUnlockRunsOnTheDesktopInTheToolsLanguage) {
  g_toolLanguage = 2;
  ASSERT_TRUE(Start(ToolMode::kTempUnlock));
  LogicDialogView* unlock = WaitShown(IDD_TEMPORARY_UNLOCK);
  ASSERT_NE(unlock, nullptr);
  EXPECT_EQ(unlock->WxWindow()->GetTitle(), mfc::ToWx(ToolText(2042)));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(unlock->WxWindow(), "tool_1400_zh-Hans_split").empty());
  Click(unlock, IDCANCEL);
  EXPECT_TRUE(PumpUntil([&] { return m_ended.load(); }, 20000));
}

}  // namespace
}  // namespace lockvane::advtool
