// Root's dialog host over the desktop socket with a played desktop (no
// display): the pop-ups open hidden and live on, their timers and the update
// check's thread work on root, they are drawn again on a new desktop, and
// the folder browser is the program's own dialog drawn like any other.
#include "mainapp/app/remote_dialog_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/strings/string_ids.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/win_messages.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

using namespace std::chrono_literals;
using shell::DialogKind;
using shell::DialogRequest;
using shell::TipKind;
using test::English;
using test::FakeControls;

// A desktop played over the socket: root's calls land on plain controls.
class PlayedDesktop final : public DesktopRequests, public DesktopWindow {
 public:
  // Connects to root's socket and at once sends Hello with the protocol version, so root starts
  // drawing here as soon as the object exists. The two lookups let ApplyRootMessage reach a
  // session's FakeControls, and they answer null for a session that is closed or was never opened.
  explicit PlayedDesktop(const std::string& path) : m_fd(desktop::ConnectToRoot(path)) {
    m_windows.requests = this;
    m_windows.dialog = [this](unsigned session) -> DialogControls* {
      auto it = dialogs.find(session);
      return it == dialogs.end() ? nullptr : it->second.get();
    };
    // Every open session shares this one object as its DesktopWindow, so the page and tree calls
    // of any dialog land in the same dialogs map and treeItems list.
    m_windows.window = [this](unsigned session) -> DesktopWindow* {
      return dialogs.count(session) != 0 ? this : nullptr;
    };
    EXPECT_GE(m_fd, 0);
    send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
  }
  ~PlayedDesktop() override {
    // Closing the socket is how a test ends this desktop and lets root draw its windows again on
    // the next one; a failed connect leaves nothing to close.
    if (m_fd >= 0) ::close(m_fd);
  }
  void send(const std::vector<std::uint8_t>& m) { ASSERT_TRUE(desktop::SendMessage(m_fd, m, false)); }
  // Applies root's messages until `done` holds (10 s at most).
  bool readUntil(const std::function<bool()>& done) {
    // Polls in 20 ms slices so `done` is checked again often even when root sends nothing; running
    // past the 10 s limit or losing the socket returns false, which callers wrap in ASSERT_TRUE.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      auto m = desktop::ReceiveMessage(m_fd);
      if (!m) return false;
      // The console window and the tray are not played.
      const auto channel = static_cast<Channel>(m->at(0));
      if (channel == Channel::MainCall || channel == Channel::TrayCall) continue;
      // A message the played windows cannot apply fails the test, but reading goes on.
      EXPECT_TRUE(ApplyRootMessage(*m, m_windows)) << "a message the desktop cannot apply";
    }
    return true;
  }
  void readFor(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    // The predicate only watches the clock, so this applies whatever root sends for `time`; the
    // tests use it to show that nothing changes over a stretch of time.
    readUntil([until] { return std::chrono::steady_clock::now() >= until; });
  }
  // The session of the window of `templateId` opened last, 0 for none.
  unsigned sessionOf(int templateId) const {
    // Entries in `templates` stay after CloseDialog, so the lookup in dialogs skips closed
    // sessions. The map is ordered by session, so with two open windows of one template the higher
    // session wins: sessions 3 and 7 give 7.
    unsigned found = 0;
    for (const auto& [session, window] : templates)
      if (window == templateId && dialogs.count(session) != 0) found = session;
    return found;
  }
  FakeControls* window(int templateId) {
    const unsigned session = sessionOf(templateId);
    return session == 0 ? nullptr : dialogs.at(session).get();
  }

  // DesktopRequests
  void SetLanguage(int) override {}
  // Windows open hidden. Only ShowDialog or ShowPage makes one visible, which is how the first
  // test tells a pop-up opened by the host from one that was shown.
  void OpenDialog(unsigned session, int templateId, unsigned) override {
    const auto* spec = mfc::FindDialogTemplate(templateId);
    ASSERT_NE(spec, nullptr);
    // Opening a session again replaces its controls, so whatever a second desktop shows comes only
    // from what root sends it.
    dialogs[session] = std::make_unique<FakeControls>(*spec);
    dialogs[session]->windowVisible = false;
    templates[session] = templateId;
  }
  void ShowDialog(unsigned session) override {
    dialogs.at(session)->windowVisible = true;
    // Logs explicit show requests. A window that root draws again as already visible on a new
    // desktop does not pass through here.
    showRequests.push_back(session);
  }
  // After the erase, window() returns null, which is how the tests see a dialog close.
  void CloseDialog(unsigned session) override { dialogs.erase(session); }
  void OpenBox(unsigned, unsigned, bool, std::u16string_view, std::u16string_view, unsigned) override {}
  void CloseBox(unsigned) override {}
  void CreateMainWindow() override {}
  // Counts requests for the platform's folder picker; the tests expect none, because the program's
  // own browser dialog must be used instead.
  void ChooseFolder(unsigned, std::u16string_view, std::u16string_view) override { ++directoryPickers; }
  void SetMainToolTip(int, bool, std::u16string_view) override {}
  // DesktopWindow: the trees as root numbers them.
  void SetPicture(int, const PictureFile&, int, int) override {}
  // Pages are played as hidden dialogs keyed by their page number.
  void CreatePage(unsigned page, int templateId, int) override { OpenDialog(page, templateId, 0); }
  void ShowPage(unsigned page, bool show) override { dialogs.at(page)->windowVisible = show; }
  void InsertTreeItem(int, unsigned item, unsigned parent, std::u16string_view text, int,
                      std::u16string_view) override {
    // Items are kept in the order root inserts them, so front() is the first item of the tree.
    treeItems.push_back({item, parent, std::u16string(text)});
  }
  void ExpandTreeItem(int, unsigned) override {}
  void ScrollTreeItemToTop(int, unsigned) override {}
  void SetPasswordCommands(const std::vector<int>&) override {}

  struct TreeEntry {
    unsigned item, parent;
    std::u16string text;
  };
  // Public so the tests can read them directly; they change only inside readUntil, on the test's
  // thread.
  std::map<unsigned, std::unique_ptr<FakeControls>> dialogs;
  std::map<unsigned, int> templates;
  std::vector<unsigned> showRequests;
  std::vector<TreeEntry> treeItems;
  int directoryPickers = 0;

 private:
  int m_fd;
  DesktopWindows m_windows;
};

class RemoteDialogHostTest : public test::DialogTest {
 protected:
  void SetUp() override {
    // The desktop side only accepts a socket whose listener is root, so without root the whole
    // fixture is skipped and TearDown finds no thread to join.
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    DialogHostServices services;
    // The folder services give fixed answers: two user folders, no drives, and every folder empty
    // and existing. That makes the desktop folder the first tree item, which the browser test
    // selects.
    services.folders.userFolders = [](std::u16string* desktop, std::u16string* documents) {
      *desktop = u"/home/anna/Desktop";
      *documents = u"/home/anna/Documents";
      return true;
    };
    services.folders.drives = [] { return std::vector<std::pair<char, unsigned>>{}; };
    services.folders.subfolders = [](const std::u16string&, std::vector<std::u16string>* names) {
      names->clear();
      return true;
    };
    services.folders.exists = [](const std::u16string&) { return true; };
    services.update.installedVersion = [](std::string* version) {
      *version = "4.2.14.909";
      return true;
    };
    // With `offerUpdate`, the server offers a new setup; nothing else downloads.
    services.update.versionFileUrl = "http://updates.test/version.ini";
    services.update.download = [this](const std::string& url, const std::string& path, unsigned, std::uint64_t,
                                      const std::function<void(int)>&) {
      // Only the version file is served, and only while offerUpdate is set. With it unset every
      // download fails, so the check finds no version file and reports that there is no update.
      if (!offerUpdate || url != "http://updates.test/version.ini") return false;
      // The file describes a build later than the installed one the service above reports, so the
      // check offers a download.
      std::ofstream(path) << "[Brantel]\r\nMajorVersion=4\r\nMinorVersion=2\r\nBuildVersion=15.1\r\n"
                             "DownloadPath=http://updates.test/\r\nEntry=lockvane4\r\nSetupFile=Setup.exe\r\n"
                             "UpdateVersion=4.2.15.1\r\nUpdateFile=Update.exe\r\n";
      return true;
    };
    services.update.makePrivateFolder = [this] {
      // mkdtemp fills in the X's in place; when it fails, an empty string is returned.
      std::string pattern = m_folder.folder() + "/update-XXXXXX";
      return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    };
    m_path = m_folder.folder() + "/desktop";
    std::promise<void> listening;
    // Root's loop, the listening socket and the host are all made on this thread, so each host
    // call a test makes has to reach it through the loop, as OnRoot does.
    m_root = std::thread([this, &listening, services = std::move(services)]() mutable {
      desktop::RootUiLoop loop;
      RemoteDesktop::Settings settings;
      settings.socketPath = m_path;
      // The lambda returns the process's effective uid, the same uid as the played desktop, which
      // runs in this process.
      settings.desktopUid = [] { return ::geteuid(); };
      RemoteDesktop desk(loop, settings);
      ASSERT_TRUE(desk.Start());
      {
        // The host lives only in this scope. m_loop and m_host are set before `listening` is
        // signalled, so the test thread never reads them as null.
        RemoteDialogHost host(desk, nullptr, std::move(services));
        m_loop = &loop;
        m_host = &host;
        listening.set_value();
        // Runs until TearDown's posted task sets m_quit. EndAll then closes the remaining dialogs,
        // and m_host is cleared before the host is destroyed.
        loop.RunUntil([this] { return m_quit.load(); });
        host.EndAll();
        m_host = nullptr;
      }
      desk.Stop();
    });
    // SetUp returns only once the socket listens and the host exists.
    listening.get_future().wait();
  }
  void TearDown() override {
    if (!m_root.joinable()) return;
    // m_quit is set by a task on root's own loop, so RunUntil sees it on its next check.
    m_loop.load()->Post([this] { m_quit = true; });
    m_root.join();
  }
  // Runs `work` on root's UI thread and waits for it.
  template <typename F>
  auto OnRoot(F work) {
    // The packaged_task carries the result or exception back. Capturing it by reference works
    // because result.get() blocks until the posted call has run.
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    m_loop.load()->Post([&task] { task(); });
    EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
    return result.get();
  }

  // Opens the user-defined cloud box's dialog and clicks its Browse: the
  // dialog's session goes to `dialog`, its run's result comes in the future.
  std::future<shell::DialogResult> browseFromUserCloudBox(PlayedDesktop& desk, unsigned* dialog) {
    // RunDialog blocks until the dialog ends, so it runs on a thread of its own while the test
    // plays the desktop.
    auto result = std::async(std::launch::async, [this] {
      DialogRequest request;
      request.kind = DialogKind::UserDefinedCloud;
      request.cloudKind = 255;
      return m_host.load()->RunDialog(request);
    });
    EXPECT_TRUE(desk.readUntil([&] {
      FakeControls* box = desk.window(IDD_USER_CLOUD_BOX);
      return box != nullptr && box->windowVisible;
    }));
    *dialog = desk.sessionOf(IDD_USER_CLOUD_BOX);
    // The Browse click makes root open the folder browser over the box; the helper returns once
    // the browser is visible, with the run still going.
    desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(*dialog, IDC_USER_CLOUD_BROWSE));
    EXPECT_TRUE(desk.readUntil([&] {
      FakeControls* browser = desk.window(IDD_FOLDER_BROWSER);
      return browser != nullptr && browser->windowVisible;
    }));
    return result;
  }

  // Written by the test before a desktop connects, and read by the download service on root's
  // thread.
  std::atomic<bool> offerUpdate{false};
  testing::TempMachine m_machine;
  testing::TempFolder m_folder;
  std::string m_path;
  std::thread m_root;
  // Atomic because root's thread sets these while the test thread reads them.
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RemoteDialogHost*> m_host{nullptr};
  std::atomic<bool> m_quit{false};
};

TEST_F(RemoteDialogHostTest, APopUpOpensHiddenShowsWhereAskedAndIsDrawnAgainOnANewDesktop) {
  unsigned session = 0;
  {
    PlayedDesktop first(m_path);
    // Asking for the tip's size is what creates its hidden window on the desktop; the size itself
    // goes unused.
    OnRoot([&] { return m_host.load()->TipSize(TipKind::Initial); });
    ASSERT_TRUE(first.readUntil([&] { return first.window(IDD_INITIAL_TIP) != nullptr; }));
    session = first.sessionOf(IDD_INITIAL_TIP);
    // Nothing shows it but the host's ShowTip.
    first.readFor(300ms);
    EXPECT_FALSE(first.window(IDD_INITIAL_TIP)->windowVisible);
    EXPECT_TRUE(first.showRequests.empty());
    OnRoot([&] {
      // Places the tip at (120, 90) and shows it; the played window records both coordinates.
      m_host.load()->ShowTip(TipKind::Initial, 120, 90);
      return 0;
    });
    ASSERT_TRUE(first.readUntil([&] { return first.window(IDD_INITIAL_TIP)->windowVisible; }));
    EXPECT_EQ(first.window(IDD_INITIAL_TIP)->windowX, 120);
    EXPECT_EQ(first.window(IDD_INITIAL_TIP)->windowY, 90);
  }  // the desktop dies with the tip up
  // A new connection makes root draw every live pop-up again, under its old session number and
  // where it stood.
  PlayedDesktop second(m_path);
  ASSERT_TRUE(second.readUntil([&] {
    FakeControls* tip = second.window(IDD_INITIAL_TIP);
    return tip != nullptr && tip->windowVisible;
  }));
  EXPECT_EQ(second.sessionOf(IDD_INITIAL_TIP), session);
  EXPECT_EQ(second.window(IDD_INITIAL_TIP)->windowX, 120);
  EXPECT_TRUE(second.showRequests.empty()) << "shown as a prompt, not where its logic put it";
  EXPECT_EQ(second.window(IDD_INITIAL_TIP)->at(IDC_INITIAL_TIP_TEXT).text, English(IDS_INITIAL_TIP));

  // The program ends: the pop-ups go.
  OnRoot([&] {
    // Ending the program's pop-ups closes their windows on the desktop, as the wait below sees.
    m_host.load()->DestroyPopups();
    return 0;
  });
  ASSERT_TRUE(second.readUntil([&] { return second.window(IDD_INITIAL_TIP) == nullptr; }));
}

TEST_F(RemoteDialogHostTest, ThePopUpsTimersAndTheUpdateChecksThreadWorkOnRoot) {
  PlayedDesktop desk(m_path);
  // Called from a thread that is not root's. The host still carries the work out on root's loop,
  // and the join only ends this thread, not the pop-up.
  std::thread([&] { m_host.load()->AddNotification(u"Safetybox [K:] is locked successfully."); }).join();
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* popup = desk.window(IDD_NOTIFY_MESSAGE);
    return popup != nullptr && popup->windowVisible &&
           popup->at(IDC_NOTIFY_TEXT).text == u"Safetybox [K:] is locked successfully.";
  }));
  // The fade-in: root's 10 ms timer raises the opacity step by step.
  ASSERT_TRUE(desk.readUntil([&] {
    const auto& alphas = desk.window(IDD_NOTIFY_MESSAGE)->alphas;
    return !alphas.empty() && alphas.back() == 252;
  })) << "the fade-in did not run";

  // The update check is opened the same way, from a thread of its own.
  std::thread([&] { m_host.load()->OpenUpdateCheck(); }).join();
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* check = desk.window(IDD_CHECK_UPDATE);
    return check != nullptr && check->windowVisible;
  }));
  // Its thread finds no version file and says so through root's loop.
  EXPECT_TRUE(desk.readUntil(
      [&] { return desk.window(IDD_CHECK_UPDATE)->at(IDC_UPDATE_TEXT).text == English(IDS_UPDATE_NONE); }));
}

TEST_F(RemoteDialogHostTest, TheFolderBrowserIsTheProgramsOwnDialogOnTheDesktop) {
  PlayedDesktop desk(m_path);
  unsigned dialog = 0;
  auto result = browseFromUserCloudBox(desk, &dialog);
  // The browser fills its tree from the folder services, so waiting for a first item means the
  // tree has been drawn.
  ASSERT_TRUE(desk.readUntil([&] { return !desk.treeItems.empty(); }));
  EXPECT_EQ(desk.directoryPickers, 0);
  // While the browser is up, the session the host reports for the cloud dialog's kind is the
  // browser's.
  EXPECT_EQ(OnRoot([&] { return m_host.load()->OpenSession(DialogKind::UserDefinedCloud); }),
            desk.sessionOf(IDD_FOLDER_BROWSER));
  // The user picks the first folder of the tree and OK.
  const unsigned browser = desk.sessionOf(IDD_FOLDER_BROWSER);
  // The first item is the desktop folder the services gave, which is why that path is expected in
  // the box's folder field.
  desk.send(EncodeEvent<&DesktopEvents::DialogTreeSelection>(browser, IDC_FOLDER_TREE, desk.treeItems.front().item));
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(browser, IDOK));
  ASSERT_TRUE(desk.readUntil([&] {
    return desk.window(IDD_FOLDER_BROWSER) == nullptr &&
           desk.window(IDD_USER_CLOUD_BOX)->at(IDC_USER_CLOUD_FOLDER).text == u"/home/anna/Desktop";
  })) << "the folder did not reach the dialog";
  // Cancel on the box ends the run, and its result is IDCANCEL even though a folder was filled in.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(dialog, IDCANCEL));
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get().result, IDCANCEL);
}

TEST_F(RemoteDialogHostTest, TheUpdateChecksFolderBrowserRunsOnRootsLoopFromItsDownloadClick) {
  // Set before connecting, so the check's download of the version file succeeds and the offer
  // appears.
  offerUpdate = true;
  PlayedDesktop desk(m_path);
  std::thread([&] { m_host.load()->OpenUpdateCheck(); }).join();
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* check = desk.window(IDD_CHECK_UPDATE);
    return check != nullptr && check->at(IDC_UPDATE_TEXT).text == English(IDS_UPDATE_AVAILABLE) &&
           check->at(IDC_UPDATE_DOWNLOAD).visible;
  }));
  const unsigned check = desk.sessionOf(IDD_CHECK_UPDATE);
  // The click opens the browser from within root's loop. Root's loop does not block on it: it
  // keeps handling the browser's events.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(check, IDC_UPDATE_DOWNLOAD));
  // The click waits in root's loop for the browser, which still answers.
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* browser = desk.window(IDD_FOLDER_BROWSER);
    return browser != nullptr && browser->windowVisible;
  }));
  EXPECT_EQ(desk.window(IDD_FOLDER_BROWSER)->caption, English(IDS_FOLDERS));
  EXPECT_EQ(desk.window(IDD_FOLDER_BROWSER)->at(IDC_FOLDER_PROMPT).text, English(IDS_UPDATE_SELECT_FOLDER));
  EXPECT_EQ(desk.directoryPickers, 0);
  // Cancelling only closes the browser; the check window below keeps its offer.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_FOLDER_BROWSER), IDCANCEL));
  ASSERT_TRUE(desk.readUntil([&] { return desk.window(IDD_FOLDER_BROWSER) == nullptr; }));
  // Cancelled: the offer stays.
  desk.readFor(200ms);
  EXPECT_EQ(desk.window(IDD_CHECK_UPDATE)->at(IDC_UPDATE_TEXT).text, English(IDS_UPDATE_AVAILABLE));
  EXPECT_TRUE(desk.window(IDD_CHECK_UPDATE)->at(IDC_UPDATE_DOWNLOAD).visible);
}

// A window whose click opened the folder browser waits under it: its close
// box, Esc and Cancel change nothing until the browser answers.
TEST_F(RemoteDialogHostTest, AWindowTakesNoClicksWhileTheBrowserItOpenedIsUp) {
  offerUpdate = true;
  PlayedDesktop desk(m_path);
  std::thread([&] { m_host.load()->OpenUpdateCheck(); }).join();
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* check = desk.window(IDD_CHECK_UPDATE);
    return check != nullptr && check->at(IDC_UPDATE_DOWNLOAD).visible;
  }));
  const unsigned check = desk.sessionOf(IDD_CHECK_UPDATE);
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(check, IDC_UPDATE_DOWNLOAD));
  ASSERT_TRUE(desk.readUntil([&] { return desk.window(IDD_FOLDER_BROWSER) != nullptr; }));
  // The close box and Esc are sent to the update window while its browser is still up.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(check, IDC_UPDATE_CLOSE));
  desk.send(EncodeEvent<&DesktopEvents::DialogKey>(check, mfc::VK_ESCAPE, 0));
  // Root answers in order: what the clicks did shows before the browser goes.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_FOLDER_BROWSER), IDCANCEL));
  ASSERT_TRUE(desk.readUntil([&] { return desk.window(IDD_FOLDER_BROWSER) == nullptr; }));
  EXPECT_TRUE(desk.window(IDD_CHECK_UPDATE)->windowVisible) << "the update window closed under its browser";
  EXPECT_EQ(desk.window(IDD_CHECK_UPDATE)->at(IDC_UPDATE_TEXT).text, English(IDS_UPDATE_AVAILABLE));
  // Answered, the window takes its close box again.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(check, IDC_UPDATE_CLOSE));
  EXPECT_TRUE(desk.readUntil([&] { return !desk.window(IDD_CHECK_UPDATE)->windowVisible; }));

  // The same rule for a dialog run through RunDialog: its box's Cancel counts for nothing while
  // its browser is up.
  unsigned dialog = 0;
  auto result = browseFromUserCloudBox(desk, &dialog);
  ASSERT_NE(desk.window(IDD_FOLDER_BROWSER), nullptr);
  // Sent while the browser is up, so it must not end the run.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(dialog, IDCANCEL));
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_FOLDER_BROWSER), IDCANCEL));
  ASSERT_TRUE(desk.readUntil([&] { return desk.window(IDD_FOLDER_BROWSER) == nullptr; }));
  ASSERT_NE(desk.window(IDD_USER_CLOUD_BOX), nullptr);
  EXPECT_TRUE(desk.window(IDD_USER_CLOUD_BOX)->windowVisible) << "the dialog ended under its browser";
  // The run is still going after the ignored Cancel.
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
  // With the browser gone, the box takes Cancel and the run ends with IDCANCEL.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(dialog, IDCANCEL));
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get().result, IDCANCEL);
}

TEST_F(RemoteDialogHostTest, TheOptionsWindowHidesOnTheDesktopWhileADialogItOpenedRuns) {
  PlayedDesktop desk(m_path);
  // Each run gets its own thread, since RunDialog blocks until its dialog ends.
  auto run = [this](DialogKind kind) {
    return std::async(std::launch::async, [this, kind] {
      DialogRequest request;
      request.kind = kind;
      return m_host.load()->RunDialog(request);
    });
  };
  auto options = run(DialogKind::Config);
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* config = desk.window(IDD_CONFIG);
    return config != nullptr && config->windowVisible;
  }));
  // The pointer stays valid while the options session stays open, which lets the check below see
  // that same window hide and show again.
  FakeControls* config = desk.window(IDD_CONFIG);
  // The password prompt runs while the options run is still going; the host hides the options
  // window until the prompt ends.
  auto password = run(DialogKind::OptionPassword);
  ASSERT_TRUE(desk.readUntil([&] {
    FakeControls* prompt = desk.window(IDD_PASSWORD);
    return prompt != nullptr && prompt->windowVisible && !config->windowVisible;
  })) << "the options window stayed up";
  // Hidden, it takes no clicks.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_CONFIG), IDCANCEL));
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_PASSWORD), IDCANCEL));
  ASSERT_EQ(password.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(desk.readUntil([&] { return config->windowVisible; })) << "the options window did not come back";
  // The ignored Cancel left the options run going.
  EXPECT_EQ(options.wait_for(0s), std::future_status::timeout);
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(desk.sessionOf(IDD_CONFIG), IDCANCEL));
  ASSERT_EQ(options.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(options.get().result, IDCANCEL);
}

}  // namespace
}  // namespace lockvane::mainapp
