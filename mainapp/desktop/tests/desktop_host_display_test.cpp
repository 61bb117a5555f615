// The desktop's side hosting real windows, with root's side on a thread of
// its own over the desktop socket: a box asked by a worker of root shows on
// the desktop and its button answers it; a box that was up when the desktop
// died shows again on the next desktop. Dialogs whose logic runs on root
// draw their pages, trees, pictures and sliders on the desktop, and what the
// user does there comes back to the logic.
#include "mainapp/desktop/desktopd/desktop_host.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <future>

#include "core/state/console_command.h"
#include "mainapp/controls/picture_ex.h"
#include "mainapp/desktop/remote_desktop.h"
#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/tip_dialogs.h"
#include "mainapp/dialogs/unmount_retry_dialog.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/popup_window.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/win_messages.h"
#include "platform/ui/message_box_view.h"
#include "testsupport/display_test.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpUntil;

// The shown dialog window whose text holds `text`, or nullptr (UI thread).
wxWindow* ShownBox(const wxString& text) {
  // Walks top-level windows, looks only at shown dialogs, and searches each one's labels
  // depth-first; it returns the first dialog holding the text.
  for (wxWindow* w : wxTopLevelWindows) {
    if (!w->IsShown() || dynamic_cast<wxDialog*>(w) == nullptr) continue;
    // A std::function so the lambda can call itself on children.
    std::function<bool(wxWindow*)> holds = [&](wxWindow* p) {
      if (p->GetLabel().Contains(text)) return true;
      for (wxWindow* c : p->GetChildren())
        if (holds(c)) return true;
      return false;
    };
    if (holds(w)) return w;
  }
  return nullptr;
}

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop side refuses a listener that is not root, so the whole fixture only runs as
    // effective uid 0.
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    // Resources, strings, dialog templates and the message box view are registered before any
    // dialog or box is built on either side.
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    RegisterMainDialogTemplate();
    ui::InstallMessageBoxView();
    // The presenter kept here is handed to each DesktopHost in Connect.
    m_boxView = ui::SetMessageBoxPresenter({});
    m_path = m_folder.folder() + "/desktop";
    std::promise<void> listening;
    // Root's loop and RemoteDesktop live on this thread as locals; their addresses go to the
    // atomics before the promise is set, so the test thread sees them once the wait returns.
    m_root = std::thread([this, &listening] {
      desktop::RootUiLoop loop;
      RemoteDesktop::Settings settings;
      settings.socketPath = m_path;
      settings.desktopUid = [] { return ::geteuid(); };
      RemoteDesktop desk(loop, settings);
      ASSERT_TRUE(desk.Start());
      m_loop = &loop;
      m_desktop = &desk;
      listening.set_value();
      // Runs until TearDown sets m_quit, then stops the desktop server before the locals are
      // destroyed.
      loop.RunUntil([this] { return m_quit.load(); });
      desk.Stop();
    });
    // Blocks until the socket listens, so Connect can reach it.
    listening.get_future().wait();
  }
  void TearDown() override {
    // A skipped test never started the thread.
    if (!m_root.joinable()) return;
    // Pending modal runs and boxes are ended before the loop quits, so threads waiting on them can
    // finish.
    m_desktop.load()->EndAll();
    // m_quit is set from a task posted to root's loop, so RunUntil sees it on its own thread.
    m_loop.load()->Post([this] { m_quit = true; });
    m_root.join();
  }

  // Each call makes a fresh desktop on the UI loop of this thread and serves it over a new
  // connection to root's socket.
  std::unique_ptr<DesktopHost> Connect() {
    auto host = std::make_unique<DesktopHost>(*mfc::GetUiLoop(), m_boxView);
    const int fd = desktop::ConnectToRoot(m_path);
    EXPECT_GE(fd, 0);
    host->Serve(fd, [] {});
    return host;
  }

  // The shown window of a template on the desktop, once it is there.
  static LogicDialogView* Shown(DesktopHost& host, int templateId) {
    LogicDialogView* found = nullptr;
    // Scans sessions 1 to 63 on every pump and takes the first visible view of the template; it
    // gives nullptr if none appears in time.
    PumpUntil(
        [&] {
          for (unsigned session = 1; session < 64 && found == nullptr; ++session) {
            LogicDialogView* view = host.Dialog(session);
            if (view != nullptr && view->Template() != nullptr && view->Template()->id == templateId &&
                view->IsWindowVisible()) {
              found = view;
            }
          }
          return found != nullptr;
        },
        10000);
    return found;
  }
  // Runs `work` on root's thread and waits for it, the desktop's events
  // handled meanwhile.
  void OnRoot(const std::function<void()>& work) {
    // The captures by reference are valid because this waits for the task to finish. The UI loop
    // is pumped meanwhile, since root's work may wait on the desktop, which runs on this thread.
    std::promise<void> done;
    auto finished = done.get_future();
    m_loop.load()->Post([&] {
      work();
      done.set_value();
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  }
  // The desktop said Hello and where its taskbar is (pop-ups place
  // themselves from that).
  bool RootHasDesktop() {
    bool has = false;
    // True only once root has both the desktop's Hello and its display areas.
    OnRoot([&] { has = m_desktop.load()->proxy().HaveDesktop() && m_desktop.load()->proxy().DisplayKnown(); });
    return has;
  }
  // Root's modal run of a dialog, from a thread of its own.
  std::future<int> Run(DialogLogic& logic) {
    // RunModal blocks until the dialog is answered, so it runs on a thread of its own while this
    // thread pumps the desktop.
    return std::async(std::launch::async, [this, &logic] { return m_desktop.load()->RunModal(logic); });
  }

  // Declared before m_path and the thread, so the folder exists for as long as they use it.
  testing::TempFolder m_folder;
  std::string m_path;
  ui::MessageBoxPresenter m_boxView;
  std::thread m_root;
  // Atomic because the root thread writes them and the test thread reads them.
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RemoteDesktop*> m_desktop{nullptr};
  std::atomic<bool> m_quit{false};
};

TEST_F(DesktopHostTest, ABoxUpWhenTheDesktopDiedShowsOnTheNextAndItsButtonAnswers) {
  // The box is asked before any desktop is connected, from a thread other than root's.
  auto answer = std::async(std::launch::async, [this] {
    return m_desktop.load()->MessageBox(0, false, u"The Safetybox is in use. Retry?", u"Message", MB_RETRYCANCEL);
  });
  auto first = Connect();
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") != nullptr; }, 10000)) << "the box never showed";
  mfc::testing::SaveScreenshot(ShownBox("in use"), "messagebox_en_asked_again");
  first->Close();  // the desktop dies with the question up
  first.reset();
  // The box vanishes with its desktop.
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") == nullptr; }, 5000));
  // The question is still unanswered: the box outlives the desktop on root's side.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  auto second = Connect();
  // The second desktop gets the same box again without anyone asking it anew.
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") != nullptr; }, 10000)) << "the box was not asked again";
  mfc::testing::PressAnyButtonOfShownDialogs();  // Retry, the first button
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(answer.get(), IDRETRY);
  second->Close();
}

TEST_F(DesktopHostTest, TheOptionsWindowsPagesAreHostedInItAndItsTabsSwitchThemThroughRoot) {
  auto host = Connect();
  ASSERT_TRUE(PumpUntil([this] { return RootHasDesktop(); }, 10000));
  const struct {
    DWORD language;
    const char* name;
  } languages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};
  // Each language runs the whole dialog again, from opening to cancel.
  for (const auto& language : languages) {
    SCOPED_TRACE(language.name);
    // These flags make the general page's key-notify box and the advanced page's unlock-password
    // box come up checked.
    g_settingsFlags = QM_SETTING_TOKEN_NOTIFY | QM_SETTING_REQUIRE_TOKEN_PASS;
    g_language = language.language;
    // Root's proxy switches its language on root's thread, before the dialog is built.
    OnRoot([&] { m_desktop.load()->proxy().SetLanguage(LanguageStringOffset(language.language)); });
    ConfigServices services;
    // Posting does nothing, and saving reports 1.
    services.post = [](UINT) {};
    services.save = [](const PcSettings*) { return 1u; };
    CConfigDlg dialog(services);
    dialog.SetAdvancedAllowed(true);
    auto result = Run(dialog);
    mfc::testing::AnswerGuard<int> guard(result);
    LogicDialogView* view = Shown(*host, IDD_CONFIG);
    ASSERT_NE(view, nullptr);
    LogicDialogView* general = view->PageView(IDD_CONFIG_GENERAL);
    LogicDialogView* advanced = view->PageView(IDD_CONFIG_ADVANCED);
    ASSERT_NE(general, nullptr);
    ASSERT_NE(advanced, nullptr);
    // Waits until the general page is up and shows the checked state from the flags.
    ASSERT_TRUE(PumpUntil([&] { return general->IsWindowVisible() && general->GetCheck(IDC_CONFIG_KEY_NOTIFY); }));
    EXPECT_FALSE(advanced->IsWindowVisible());
    // One combo entry for each of the three languages.
    EXPECT_EQ(general->GetCount(IDC_CONFIG_LANGUAGE), 3);
    const std::string prefix = std::string("1200_") + language.name + "_desktop_";
    EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), prefix + "1217").empty());

    // The user picks the second tab: root's logic switches the pages.
    view->SetCurSel(IDC_CONFIG_TABS, 1);
    // The tab change reaches root as a click on the tab control; root's logic then swaps the
    // pages.
    view->SendCommand(IDC_CONFIG_TABS, mfc::BN_CLICKED);
    ASSERT_TRUE(PumpUntil([&] { return advanced->IsWindowVisible() && !general->IsWindowVisible(); }));
    EXPECT_TRUE(advanced->GetCheck(IDC_CONFIG_UNLOCK_PASSWORD));
    EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), prefix + "1216").empty());

    view->SendCommand(IDCANCEL, mfc::BN_CLICKED);
    ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Cancel is the dialog's answer.
    EXPECT_EQ(result.get(), IDCANCEL);
    // Root's answer comes before the desktop closes the window: the next
    // language must not find this one.
    ASSERT_TRUE(PumpUntil([&] {
      for (unsigned session = 1; session < 64; ++session) {
        LogicDialogView* open = host->Dialog(session);
        if (open != nullptr && open->Template() != nullptr && open->Template()->id == IDD_CONFIG) return false;
      }
      return true;
    }));
  }
  // Puts the language back to 0 on both sides for the tests that follow.
  g_language = 0;
  OnRoot([&] { m_desktop.load()->proxy().SetLanguage(LanguageStringOffset(0)); });
  host->Close();
}

TEST_F(DesktopHostTest, TheFolderTreeOpensAndSelectsOnTheDesktopWithRootsLogic) {
  FolderBrowserServices services;
  // Stub folders: only the two listed paths have subfolders, and every other path leaves the names
  // untouched.
  services.userFolders = [](std::u16string* desk, std::u16string* documents) {
    *desk = u"/home/anna/Desktop";
    *documents = u"/home/anna/Documents";
    return true;
  };
  services.drives = [] { return std::vector<std::pair<char, unsigned>>{{'C', 3}}; };
  services.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    if (folder == u"/home/anna/Desktop") *names = {u"Work", u"Travel"};
    if (folder == u"/home/anna/Desktop/Work") *names = {u"Plans"};
    return true;
  };
  // No path is reported as existing.
  services.exists = [](const std::u16string&) { return false; };
  CFolderBrowserDlg dialog(services);
  auto host = Connect();
  auto result = Run(dialog);
  mfc::testing::AnswerGuard<int> guard(result);
  LogicDialogView* view = Shown(*host, IDD_FOLDER_BROWSER);
  ASSERT_NE(view, nullptr);
  mfc::Control* tree = view->GetDlgItem(IDC_FOLDER_TREE);
  ASSERT_NE(tree, nullptr);
  // Waits until root has filled the first level; GetTreeChild(0) gives the first top-level item.
  ASSERT_TRUE(PumpUntil([&] { return tree->GetTreeChild(0) != 0; }));
  const auto desk = tree->GetTreeChild(0);
  // The item shows the folder's name, not its full path.
  EXPECT_EQ(tree->GetTreeText(desk), u"Desktop");
  const auto work = tree->GetTreeChild(desk);
  ASSERT_NE(work, 0u);
  EXPECT_EQ(tree->GetTreeText(work), u"Work");

  // Opening the desktop folder has root add the level below Work.
  tree->ExpandTreeItem(desk);
  ASSERT_TRUE(PumpUntil([&] { return tree->GetTreeChild(work) != 0; }));
  const auto plans = tree->GetTreeChild(work);
  EXPECT_EQ(tree->GetTreeText(plans), u"Plans");
  tree->SelectTreeItem(plans);
  // Selecting the item makes root put the full path, joined with '/', in the path field.
  ASSERT_TRUE(PumpUntil([&] { return view->GetText(IDC_FOLDER_PATH) == u"/home/anna/Desktop/Work/Plans"; }));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), "1800_en_desktop").empty());

  view->SendCommand(IDOK, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), IDOK);
  // The chosen path is what the dialog hands back.
  EXPECT_EQ(dialog.GetResult(), u"/home/anna/Desktop/Work/Plans");
  host->Close();
}

// What zbarimg reads from a picture file, one text a line.
std::string ReadCodes(const std::string& png) {
  // Reads every code it finds in the file, one raw text per line, with stderr discarded; the path
  // is wrapped in single quotes for the shell.
  FILE* pipe = popen(("zbarimg --raw -q '" + png + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "(no zbarimg)";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

TEST_F(DesktopHostTest, TheAppWindowsCodesAndTheRelockSliderRoundTrip) {
  CGetLockvaneAppDlg app{OpenWebPage{}};
  auto host = Connect();
  {
    auto result = Run(app);
    mfc::testing::AnswerGuard<int> guard(result);
    LogicDialogView* view = Shown(*host, IDD_GET_APP);
    ASSERT_NE(view, nullptr);
    // The codes are made on root a moment after the window and travel whole.
    ASSERT_TRUE(PumpUntil([&] { return view->IsVisible(IDC_APP_QR_WINPHONE); }, 10000));
    mfc::testing::PumpEvents(200);
    const std::string shot = mfc::testing::SaveScreenshot(view->WxWindow(), "2820_en_desktop");
    ASSERT_FALSE(shot.empty());
    // As a phone sees the screen: all three codes read from the window.
    const std::string read = ReadCodes(shot);
    // Widens each char16_t to char one by one, which fits only ASCII links.
    auto ascii = [](const char16_t* link) { return std::string(link, link + std::char_traits<char16_t>::length(link)); };
    // Each link must appear as a whole line of what the reader found in the screenshot.
    for (const std::string& link : {std::string(kAndroidMarketLink), ascii(kIPhoneStorePage),
                                    ascii(kWindowsPhoneStorePage)})
      EXPECT_NE(read.find(link + "\n"), std::string::npos) << link << " in " << read;
    // The code as the desktop shows it, in a quiet zone of white, reads back.
    auto* picture = dynamic_cast<wxStaticBitmap*>(view->GetDlgItem(IDC_APP_QR_ANDROID)->Window());
    ASSERT_NE(picture, nullptr);
    wxImage code = picture->GetBitmap().ConvertToImage();
    ASSERT_TRUE(code.IsOk());
    // Adds a 40-pixel white border on every side, so a 200x200 code becomes 280x280 with the code
    // at (40,40).
    const int margin = 40;
    code.Resize(wxSize(code.GetWidth() + 2 * margin, code.GetHeight() + 2 * margin), wxPoint(margin, margin), 255, 255,
                255);
    const std::string png = m_folder.folder() + "/android.png";
    ASSERT_TRUE(code.SaveFile(png, wxBITMAP_TYPE_PNG));
    // Exactly one code is read from the picture, and it is the link.
    EXPECT_EQ(ReadCodes(png), std::string(kAndroidMarketLink) + "\n");
    view->SendCommand(IDC_APP_CLOSE, mfc::BN_CLICKED);
    ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  }

  // The slider starts from this global.
  g_relockMinutes = 30;
  CSetTimeoutDlg relock;
  auto result = Run(relock);
  mfc::testing::AnswerGuard<int> guard(result);
  LogicDialogView* view = Shown(*host, IDD_SET_TIMEOUT);
  ASSERT_NE(view, nullptr);
  mfc::Control* slider = view->GetDlgItem(IDC_TIMEOUT_SLIDER);
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return slider->GetPos() == 30; }));
  // The user drags the thumb to 45: root's logic shows the new value.
  slider->SetPos(45);
  // The slider event is raised by hand, carrying the value 45, so root's logic sees the drag as it
  // would a user's.
  wxCommandEvent moved(wxEVT_SLIDER, IDC_TIMEOUT_SLIDER);
  moved.SetInt(45);
  moved.SetEventObject(slider->Window());
  slider->Window()->GetEventHandler()->ProcessEvent(moved);
  ASSERT_TRUE(PumpUntil([&] { return view->GetText(IDC_TIMEOUT_VALUE).find(u"45") != std::u16string::npos; }));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), "2840_en_desktop_45").empty());
  view->SendCommand(IDOK, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), IDOK);
  // After OK, the dialog's value is the dragged one.
  EXPECT_EQ(relock.minutes(), 45);
  host->Close();
}

TEST_F(DesktopHostTest, ANoticePopsUpBesideTheTaskbarOnRootsTimersAndItsCloseButtonHidesIt) {
  auto host = Connect();
  ASSERT_TRUE(PumpUntil([this] { return RootHasDesktop(); }, 10000));
  CNotifyMessageDlg popup;
  unsigned session = 0;
  OnRoot([&] {
    desktop::RootUiLoop& loop = *m_loop.load();
    DesktopProxy& proxy = m_desktop.load()->proxy();
    RemoteDialogControls::Hooks hooks;
    // Bit 40 keeps these keys apart from the main view's timers, which use bit 63.
    auto key = [](int id) { return (std::uint64_t{1} << 40) | static_cast<std::uint32_t>(id); };
    // Root's loop timers fire back into the dialog through the proxy. session is captured by
    // reference and set just below, before any timer can run.
    hooks.setTimer = [&loop, &proxy, &session, key](int id, unsigned ms) {
      loop.SetTimer(key(id), ms, [&proxy, &session, id] { proxy.TimerFired(session, id); });
    };
    hooks.killTimer = [&loop, key](int id) { loop.KillTimer(key(id)); };
    // A dialog begun directly, not run modally, so the test ends it itself.
    session = proxy.BeginDialog(popup, 0, hooks, false);
    popup.AddMessage(u"The Safetybox E: is locked.");
  });
  ASSERT_NE(session, 0u);
  LogicDialogView* view = Shown(*host, IDD_NOTIFY_MESSAGE);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->GetText(IDC_NOTIFY_TEXT) == u"The Safetybox E: is locked."; }));
  // Where root placed it from the display the desktop reported.
  mfc::ScreenRect display, work;
  view->GetDisplayAreas(&display, &work);
  const wxSize size = view->WxWindow()->GetSize();
  // The expected place is worked out from the same display areas the desktop reported.
  const mfc::ScreenPoint at = mfc::PlaceBesideTaskbar(mfc::TaskbarRect(display, work), work, size.x, size.y);
  EXPECT_EQ(view->WxWindow()->GetPosition(), wxPoint(at.x, at.y));
  // The fade-in runs on root's timers to its end.
  bool faded = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // The fade step is read on root's thread, where the logic runs; 100 is the end of the
        // fade.
        OnRoot([&] { faded = popup.step() == 100; });
        return faded;
      },
      10000));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), "2300_en_desktop").empty());

  view->SendCommand(IDC_NOTIFY_CLOSE, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return !view->IsWindowVisible(); }));
  OnRoot([&] {
    // Closing the notice left no messages queued.
    EXPECT_TRUE(popup.queue().empty());
    // Not run modally, so the session is ended explicitly.
    m_desktop.load()->proxy().EndDialog(session);
  });
  host->Close();
}

TEST_F(DesktopHostTest, ATipMadeHiddenShowsWhereRootPutsItAndPlaysItsAnimation) {
  auto host = Connect();
  ASSERT_TRUE(PumpUntil([this] { return RootHasDesktop(); }, 10000));
  CTipDlg tip(TipKind::Removable);
  unsigned session = 0;
  // No timer hooks are needed for the tip.
  OnRoot([&] { session = m_desktop.load()->proxy().BeginDialog(tip, 0, {}, false); });
  ASSERT_NE(session, 0u);
  // Made but not shown until the program shows it, where it says.
  mfc::testing::PumpEvents(300);
  ASSERT_NE(host->Dialog(session), nullptr);
  EXPECT_FALSE(host->Dialog(session)->IsWindowVisible());
  OnRoot([&] {
    RemoteDialogControls* c = m_desktop.load()->proxy().Dialog(session);
    // The tip is prepared, moved and then shown, all on root; the desktop must place it at exactly
    // (120,80).
    tip.PrepareToShow();
    c->MoveDialogWindow(120, 80);
    c->ShowDialogWindow(true);
  });
  LogicDialogView* view = Shown(*host, IDD_REMOVABLE_TIP);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->WxWindow()->GetPosition(), wxPoint(120, 80));
  auto* animation = CPictureEx::From(view->GetDlgItem(IDC_REMOVABLE_TIP_ANIMATION));
  ASSERT_NE(animation, nullptr);
  // The animation plays once the tip is shown.
  EXPECT_TRUE(animation->IsPlaying());
  mfc::testing::PumpEvents(300);
  EXPECT_FALSE(mfc::testing::SaveScreenshot(view->WxWindow(), "2800_en_desktop").empty());
  // Its OK hides it through root.
  view->SendCommand(IDOK, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return !view->IsWindowVisible(); }));
  OnRoot([&] { m_desktop.load()->proxy().EndDialog(session); });
  host->Close();
}

TEST_F(DesktopHostTest, EnterAndEscAreAskedOfRootsLogicFirst) {
  auto host = Connect();
  wxUIActionSimulator input;
  {
    // Enter does nothing in the lock-failed window; Esc cancels it.
    CUnmountRetryDlg retry('E', 1);
    auto result = Run(retry);
    mfc::testing::AnswerGuard<int> guard(result);
    LogicDialogView* view = Shown(*host, IDD_UNMOUNT_RETRY);
    ASSERT_NE(view, nullptr);
    // The simulated keys go to the focused window, so focus must be inside the dialog first.
    ASSERT_TRUE(mfc::testing::WaitForFocusIn(view->WxWindow()));
    input.Char(WXK_RETURN);
    // Enter must not end the dialog within 1000 of PumpUntil's time units.
    EXPECT_FALSE(
        PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 1000));
    input.Char(WXK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), IDCANCEL);
  }
  // In the password prompt Enter presses OK, and the typed password goes
  // with it.
  CPasswordDlg password;
  auto result = Run(password);
  mfc::testing::AnswerGuard<int> guard(result);
  LogicDialogView* view = Shown(*host, IDD_PASSWORD);
  ASSERT_NE(view, nullptr);
  wxWindow* edit = view->GetDlgItem(IDC_PASSWORD_EDIT)->Window();
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view->WxWindow()));
  // The password field holds focus, so the typed text lands in it.
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == edit; }, 2000));
  mfc::testing::PumpEvents(700);  // past the bring-to-front timer
  input.Text("Plum Tree 42");
  ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<wxTextCtrl*>(edit)->GetValue() == "Plum Tree 42"; }, 3000));
  input.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), IDOK);
  EXPECT_STREQ(password.password(), "Plum Tree 42");
  // Clears the password held by the dialog once it has been checked.
  password.WipePassword();
  host->Close();
}

// A dialog root opens while another is up is kept above that one (its
// transient-for hint), as is a box the newer one asks; neither is the
// other's child, so the owner can go first without taking them along.
TEST_F(DesktopHostTest, ADialogOpenedOverAnotherAndItsBoxStayAboveTheirOwners) {
  auto host = Connect();
  // Reads GTK's transient-for hint of the native window.
  auto transientFor = [](LogicDialogView* view) {
    return gtk_window_get_transient_for(GTK_WINDOW(view->WxWindow()->GetHandle()));
  };
  CUnmountRetryDlg retry('E', 1);
  auto first = Run(retry);
  mfc::testing::AnswerGuard<int> firstGuard(first);
  LogicDialogView* under = Shown(*host, IDD_UNMOUNT_RETRY);
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(transientFor(under), nullptr) << "no console window is up";

  CPasswordDlg password;
  auto second = Run(password);
  mfc::testing::AnswerGuard<int> secondGuard(second);
  LogicDialogView* over = Shown(*host, IDD_PASSWORD);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(transientFor(over), GTK_WINDOW(under->WxWindow()->GetHandle()));
  // Kept above its owner only by the hint, not by being its child.
  EXPECT_EQ(over->WxWindow()->GetParent(), nullptr);

  // OK with no password: the prompt's own box, above the prompt.
  over->SendCommand(IDOK, mfc::BN_CLICKED);
  wxWindow* box = nullptr;
  // The box found is stored in the predicate for the checks that follow.
  ASSERT_TRUE(PumpUntil([&] { return (box = ShownBox("Incorrect password")) != nullptr; }, 10000));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box->GetHandle())), GTK_WINDOW(over->WxWindow()->GetHandle()));

  // The box answered, both prompts end with Cancel.
  for (wxWindow* child : box->GetChildren()) {
    if (auto* ok = dynamic_cast<wxButton*>(child)) {
      wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
      click.SetEventObject(ok);
      ok->GetEventHandler()->ProcessEvent(click);
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return ShownBox("Incorrect password") == nullptr; }, 10000));
  // The newer prompt is cancelled first, then the one under it.
  over->SendCommand(IDCANCEL, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  under->SendCommand(IDCANCEL, mfc::BN_CLICKED);
  ASSERT_TRUE(PumpUntil([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  host->Close();
}

}  // namespace
}  // namespace lockvane::mainapp
