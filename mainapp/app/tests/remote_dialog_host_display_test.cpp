// Root's dialog host through the real split: root's side (its loop on a
// thread of its own, no window code) over the desktop socket, the desktop's
// windows in this process. A tip shows where root asks, in each language,
// and the user's OK on it reaches root's logic, which hides it; it shows
// again on a new desktop while it is up; the notification pop-up shows the
// notices root queued.
#include "mainapp/app/remote_dialog_host.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <cstring>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/records/pc_settings.h"
#include "mainapp/desktop/desktopd/desktop_host.h"
#include "mainapp/dialogs/program_folder.h"
#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/ui_loop.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box_view.h"
#include "testsupport/display_test.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;
using mfc::testing::SaveScreenshot;
using shell::TipKind;

// The toolkit's critical complaints, as the desktop's log would show them:
// kept from the first use on, and still written where they always go.
std::mutex g_complaintsLock;
std::vector<std::string> g_complaints;

GLogWriterOutput KeepComplaint(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & G_LOG_LEVEL_CRITICAL) != 0) {
    for (gsize i = 0; i < count; ++i) {
      if (std::string(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
        std::lock_guard<std::mutex> lock(g_complaintsLock);
        g_complaints.emplace_back(static_cast<const char*>(fields[i].value));
      }
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

std::vector<std::string> ToolkitComplaints() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(KeepComplaint, nullptr, nullptr); });
  std::lock_guard<std::mutex> lock(g_complaintsLock);
  return g_complaints;
}

struct Language {
  DWORD setting;
  const char* tag;
};
const Language kLanguages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};

class RemoteDialogHostDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    RegisterMainDialogTemplate();
    ui::InstallMessageBoxView();
    m_boxView = ui::SetMessageBoxPresenter({});
    m_savedLanguage = g_language;
    m_path = m_folder.folder() + "/desktop";
    std::promise<void> listening;
    m_root = std::thread([this, &listening] {
      desktop::RootUiLoop loop;
      RemoteDesktop::Settings settings;
      settings.socketPath = m_path;
      settings.desktopUid = [] { return ::geteuid(); };
      RemoteDesktop desk(loop, settings);
      ASSERT_TRUE(desk.Start());
      // The console user's folders, made up; the rest as the program has it.
      DialogHostServices services;
      services.folders.userFolders = [](std::u16string* desktop, std::u16string* documents) {
        *desktop = u"/home/anna/Desktop";
        *documents = u"/home/anna/Documents";
        return true;
      };
      services.folders.userHome = nullptr;
      services.folders.drives = [] { return std::vector<std::pair<char, unsigned>>{}; };
      {
        RemoteDialogHost host(desk, nullptr, std::move(services));
        m_loop = &loop;
        m_host = &host;
        listening.set_value();
        loop.RunUntil([this] { return m_quit.load(); });
        m_host = nullptr;
      }
      desk.Stop();
    });
    listening.get_future().wait();
  }
  void TearDown() override {
    g_language = m_savedLanguage;
    if (!m_root.joinable()) return;
    m_loop.load()->Post([this] { m_quit = true; });
    m_root.join();
  }

  std::unique_ptr<DesktopHost> Connect() {
    auto host = std::make_unique<DesktopHost>(*mfc::GetUiLoop(), m_boxView);
    const int fd = desktop::ConnectToRoot(m_path);
    EXPECT_GE(fd, 0);
    host->Serve(fd, [] {});
    return host;
  }
  // Runs `work` on root's UI thread and hands back its result; the
  // desktop's events go on being handled meanwhile.
  template <typename F>
  auto OnRoot(F work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    m_loop.load()->Post([&task] { task(); });
    PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    return result.get();
  }
  // The desktop's window of a modeless window of root's host, shown.
  LogicDialogView* Shown(DesktopHost& desktop, const std::function<HostWindow*(RemoteDialogHost&)>& which) {
    const unsigned session = OnRoot([&] { return m_host.load()->WindowSession(which(*m_host.load())); });
    if (session == 0) return nullptr;
    LogicDialogView* view = nullptr;
    PumpUntil(
        [&] {
          view = desktop.Dialog(session);
          return view != nullptr && view->IsWindowVisible();
        },
        10000);
    return view != nullptr && view->IsWindowVisible() ? view : nullptr;
  }

  testing::TempFolder m_folder;
  std::string m_path;
  ui::MessageBoxPresenter m_boxView;
  DWORD m_savedLanguage = 0;
  std::thread m_root;
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RemoteDialogHost*> m_host{nullptr};
  std::atomic<bool> m_quit{false};
};

TEST_F(RemoteDialogHostDisplayTest, ATipShowsWhereRootAsksAndItsOkHidesItThroughRoot) {
  const std::size_t complaintsBefore = ToolkitComplaints().size();
  auto desktop = Connect();
  auto tip = [](RemoteDialogHost& host) { return host.TipWindow(TipKind::Initial); };
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    OnRoot([&] {
      g_language = language.setting;
      m_host.load()->ShowTip(TipKind::Initial, 120, 90);
      return 0;
    });
    LogicDialogView* view = Shown(*desktop, tip);
    ASSERT_NE(view, nullptr) << "the tip never showed";
    PumpEvents(200);
    EXPECT_EQ(view->WxWindow()->GetPosition(), wxPoint(120, 90));
    EXPECT_EQ(view->GetText(IDC_INITIAL_TIP_TEXT), LoadMainText(3115, language.setting));
    EXPECT_FALSE(SaveScreenshot(view->WxWindow(), std::string("1900_") + language.tag + "_split").empty());

    // The user's OK: root's logic hides the tip, and the desktop with it.
    view->SendCommand(IDOK, mfc::BN_CLICKED);
    EXPECT_TRUE(PumpUntil([&] { return !view->IsWindowVisible(); }, 10000)) << "still shown";
    EXPECT_FALSE(OnRoot([&] { return m_host.load()->IsTipVisible(TipKind::Initial); }));
  }

  // Up when the desktop dies: shown again, where it was, on the next one.
  OnRoot([&] {
    g_language = 0;
    m_host.load()->ShowTip(TipKind::Initial, 200, 150);
    return 0;
  });
  ASSERT_NE(Shown(*desktop, tip), nullptr);
  desktop->Close();
  desktop.reset();
  auto second = Connect();
  LogicDialogView* again = Shown(*second, tip);
  ASSERT_NE(again, nullptr) << "not shown on the new desktop";
  PumpEvents(200);
  EXPECT_EQ(again->WxWindow()->GetPosition(), wxPoint(200, 150));
  OnRoot([&] {
    m_host.load()->HideTip(TipKind::Initial);
    return 0;
  });
  EXPECT_TRUE(PumpUntil([&] { return !again->IsWindowVisible(); }, 10000));
  second->Close();
  // Its check box is laid out as wide as the toolkit needs it, in every
  // language: no complaint while it showed.
  const std::vector<std::string> complaints = ToolkitComplaints();
  EXPECT_EQ(complaints.size(), complaintsBefore) << complaints.back();
}

TEST_F(RemoteDialogHostDisplayTest, TheNotificationPopUpShowsTheNoticesRootQueued) {
  auto desktop = Connect();
  auto popup = [](RemoteDialogHost& host) { return host.NotificationWindow(); };
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.tag);
    const std::u16string notice = LoadMainText(3155, language.setting);
    // From a thread of root's other than its UI thread, as the shell's
    // reports may come.
    std::thread([&] {
      m_host.load()->AddNotification(u"Safetybox [K:] is locked successfully.");
      m_host.load()->AddNotification(notice);
    }).join();
    LogicDialogView* view = Shown(*desktop, popup);
    ASSERT_NE(view, nullptr) << "the pop-up never showed";
    EXPECT_TRUE(PumpUntil([&] { return view->GetText(IDC_NOTIFY_TEXT) == notice; }, 10000));
    EXPECT_TRUE(PumpUntil([&] { return view->GetText(IDC_NOTIFY_PAGE) == u"(2/2)"; }, 10000));
    PumpEvents(1200);  // faded in
    EXPECT_FALSE(SaveScreenshot(view->WxWindow(), std::string("2300_") + language.tag + "_split_paged").empty());

    // Its close button: root's logic empties the queue and hides it.
    view->SendCommand(IDC_NOTIFY_CLOSE, mfc::BN_CLICKED);
    EXPECT_TRUE(PumpUntil([&] { return !view->IsWindowVisible(); }, 10000)) << "still shown";
  }
  desktop->Close();
}

// On the desktop, the backup dialog's "..." opens the folder browser at the
// default folder: the program's Data folder, root's alone, stands in the
// tree though the user sees nothing inside it, and choosing it names the
// backup there.
TEST_F(RemoteDialogHostDisplayTest, TheBackupsBrowserOpensAtTheDataFolder) {
  auto desktop = Connect();
  const std::u16string data = ProgramFolder() + u"Data";
  auto backup = std::async(std::launch::async, [this] {
    shell::DialogRequest request;
    request.kind = shell::DialogKind::Backup;
    std::strcpy(request.token.deviceSerial, "SN42");
    return m_host.load()->RunDialog(request);
  });
  // The innermost window of the backup's session once it shows `templateId`.
  auto shown = [&](int templateId) -> LogicDialogView* {
    for (int tries = 0; tries < 200; ++tries) {
      const unsigned session = OnRoot([&] { return m_host.load()->OpenSession(shell::DialogKind::Backup); });
      LogicDialogView* view = session != 0 ? desktop->Dialog(session) : nullptr;
      if (view != nullptr && view->IsWindowVisible() && view->Template()->id == templateId) return view;
      PumpEvents(50);
    }
    return nullptr;
  };
  LogicDialogView* dialog = shown(IDD_BACKUP);
  ASSERT_NE(dialog, nullptr) << "no backup dialog";
  PumpEvents(200);
  wxUIActionSimulator input;
  const wxRect browse = dialog->GetDlgItem(IDC_BACKUP_BROWSE)->Window()->GetScreenRect();
  input.MouseMove(browse.GetPosition() + wxPoint(browse.width / 2, browse.height / 2));
  PumpEvents(100);
  input.MouseClick();
  LogicDialogView* browser = shown(IDD_FOLDER_BROWSER);
  ASSERT_NE(browser, nullptr) << "no folder browser";
  PumpEvents(300);
  auto* tree = dynamic_cast<wxTreeCtrl*>(browser->GetDlgItem(IDC_FOLDER_TREE)->Window());
  ASSERT_NE(tree, nullptr);
  wxTreeItemIdValue cookie;
  wxTreeItemId start;
  for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
       item = tree->GetNextChild(tree->GetRootItem(), cookie))
    if (tree->GetItemText(item) == "Data") start = item;
  ASSERT_TRUE(start.IsOk()) << "the default folder is not in the tree";
  EXPECT_TRUE(tree->IsVisible(start));
  EXPECT_FALSE(SaveScreenshot(browser->WxWindow(), "1800_en_backup_start").empty());

  // Chosen with the mouse, then OK: the backup goes there.
  wxRect row;
  ASSERT_TRUE(tree->GetBoundingRect(start, row, true));
  input.MouseMove(tree->ClientToScreen(row.GetPosition() + wxPoint(row.width / 2, row.height / 2)));
  PumpEvents(100);
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return browser->GetText(IDC_FOLDER_PATH) == data; }, 5000))
      << "the path field shows " << text::Utf16ToUtf8(browser->GetText(IDC_FOLDER_PATH));
  browser->SendCommand(IDOK, mfc::BN_CLICKED);
  dialog = shown(IDD_BACKUP);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return dialog->GetText(IDC_BACKUP_PATH_EDIT).rfind(data + u"/LV_SN42_", 0) == 0; },
                        5000));
  dialog->SendCommand(IDCANCEL, mfc::BN_CLICKED);
  EXPECT_TRUE(PumpUntil([&] { return backup.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  desktop->Close();
}

}  // namespace
}  // namespace lockvane::mainapp
