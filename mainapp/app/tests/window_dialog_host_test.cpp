// The shared dialog host over a played window backend: sessions for any
// thread, the folder browser inside the asking dialog's session, the tips,
// the notification pop-up and the update check as windows made once, and
// the options window hidden while the dialogs it opened run, in whatever
// order their threads report.
#include "mainapp/app/window_dialog_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "mainapp/dialogs/program_folder.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/backup_dialog.h"
#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/tip_dialogs.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/dialogs/tip_dialogs.h"
#include "mainapp/strings/string_ids.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

using namespace std::chrono_literals;
using shell::DialogKind;
using shell::DialogRequest;
using shell::DialogResult;
using shell::TipKind;
using test::English;
using test::FakeControls;

class FakeWindows;

// One window as plain controls. A modal run waits on its thread for the
// logic to end it (the test clicks on the UI thread); on the UI thread it
// plays `nested` instead, as a nested loop would.
class FakeWindow final : public HostWindow {
 public:
  FakeWindow(FakeWindows& windows, DialogLogic& logic) : m_windows(windows), m_logic(logic) {}
  ~FakeWindow() override;
  int RunModal(const std::function<bool()>& abandoned) override;
  bool Create() override;
  bool HasWindow() override;
  void Show(bool show) override;
  void Raise() override;
  void Move(int x, int y) override;
  bool IsVisible() override;

  // The user's side (UI thread).
  void Click(int id);
  template <typename F>
  auto With(F&& f);

  DialogLogic& logic() { return m_logic; }

 private:
  void open(bool visible);
  FakeWindows& m_windows;
  DialogLogic& m_logic;
  std::unique_ptr<FakeControls> m_controls;
};

class FakeWindows final : public WindowBackend {
 public:
  std::unique_ptr<HostWindow> MakeWindow(DialogLogic& logic) override {
    return std::make_unique<FakeWindow>(*this, logic);
  }
  bool IsUiThread() override { return std::this_thread::get_id() == m_ui; }
  void Post(std::function<void()> work) override {
    std::lock_guard<std::mutex> guard(lock);
    m_posted.push_back(std::move(work));
  }
  void EndAllRuns() override { ++endAllRuns; }

  // UI thread: runs what was posted, in order.
  void Drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (m_posted.empty()) return;
        work = std::move(m_posted.front());
        m_posted.pop_front();
      }
      work();
    }
  }

  std::mutex lock;  // every window's controls
  std::condition_variable changed;
  std::vector<int> made;  // the templates of the windows made, in order
  std::function<void(DialogLogic&, FakeControls&)> nested;
  int endAllRuns = 0;

 private:
  std::thread::id m_ui = std::this_thread::get_id();
  std::deque<std::function<void()>> m_posted;
};

template <typename F>
auto FakeWindow::With(F&& f) {
  std::lock_guard<std::mutex> guard(m_windows.lock);
  return f(*m_controls);
}

FakeWindow::~FakeWindow() {
  std::lock_guard<std::mutex> guard(m_windows.lock);
  if (m_controls) m_logic.Destroy();
}

void FakeWindow::open(bool visible) {
  m_controls = std::make_unique<FakeControls>(*mfc::FindDialogTemplate(m_logic.templateId()));
  m_controls->windowVisible = visible;
  m_windows.made.push_back(m_logic.templateId());
  m_logic.InitDialog(*m_controls);
  m_windows.changed.notify_all();
}

int FakeWindow::RunModal(const std::function<bool()>& abandoned) {
  if (m_windows.IsUiThread()) {
    std::unique_lock<std::mutex> guard(m_windows.lock);
    open(true);
    if (m_windows.nested) m_windows.nested(m_logic, *m_controls);
    const int result = m_controls->ended.value_or(IDCANCEL);
    m_logic.Destroy();
    m_controls.reset();
    return result;
  }
  {
    std::lock_guard<std::mutex> guard(m_windows.lock);
    open(true);
  }
  int result = IDCANCEL;
  for (;;) {
    if (abandoned && abandoned()) break;
    std::unique_lock<std::mutex> guard(m_windows.lock);
    if (m_controls->ended) {
      result = *m_controls->ended;
      break;
    }
    m_windows.changed.wait_for(guard, 5ms);
  }
  std::lock_guard<std::mutex> guard(m_windows.lock);
  m_logic.Destroy();
  m_controls.reset();
  return result;
}

bool FakeWindow::Create() {
  std::lock_guard<std::mutex> guard(m_windows.lock);
  open(false);
  return true;
}

bool FakeWindow::HasWindow() {
  std::lock_guard<std::mutex> guard(m_windows.lock);
  return m_controls != nullptr;
}
void FakeWindow::Show(bool show) {
  With([&](FakeControls& c) { c.ShowDialogWindow(show); });
}
void FakeWindow::Raise() {
  With([](FakeControls& c) { c.BringToFront(); });
}
void FakeWindow::Move(int x, int y) {
  With([&](FakeControls& c) { c.MoveDialogWindow(x, y); });
}
bool FakeWindow::IsVisible() {
  return With([](FakeControls& c) { return c.windowVisible; });
}

void FakeWindow::Click(int id) {
  // Under the lock throughout: the run this click ends may delete this window.
  std::lock_guard<std::mutex> guard(m_windows.lock);
  ASSERT_TRUE(m_controls->Clickable(id)) << "control " << id << " cannot be clicked";
  m_logic.OnCommand(id);
  m_windows.changed.notify_all();
}

class WindowDialogHostTest : public test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    DialogHostServices services;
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
    // The check's thread runs when the test says.
    services.update.startThread = [this](std::function<void()> work) { checks.push_back(std::move(work)); };
    services.update.installedVersion = [](std::string* version) {
      *version = "4.2.14.909";
      return true;
    };
    services.update.download = [](const std::string&, const std::string&, unsigned, std::uint64_t,
                                    const std::function<void(int)>&) {
      return false;
    };
    host = std::make_unique<WindowDialogHost>(windows, nullptr, std::move(services));
  }
  void TearDown() override {
    host->DestroyPopups();
    host.reset();
  }

  // A request run on a thread of its own, as the shell's dialog threads do.
  std::future<DialogResult> Start(DialogKind kind) {
    return std::async(std::launch::async, [this, kind] {
      DialogRequest request;
      request.kind = kind;
      return host->RunDialog(request);
    });
  }
  // The innermost window of the kind once it shows its template (UI thread).
  FakeWindow* WaitFor(DialogKind kind, int templateId) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      windows->Drain();
      auto* window = static_cast<FakeWindow*>(host->OpenWindow(kind));
      if (window != nullptr && window->HasWindow() && window->logic().templateId() == templateId) return window;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "no window " << templateId << " for kind " << static_cast<int>(kind);
    return nullptr;
  }
  static DialogResult Finish(std::future<DialogResult>& result) {
    EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
    return result.get();
  }

  testing::TempMachine machine;
  std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
  std::vector<std::function<void()>> checks;
  std::unique_ptr<WindowDialogHost> host;
};

TEST_F(WindowDialogHostTest, ASessionIsRaisedWhenAskedAgainAndEndsOnRequestOrWhenTheProgramEnds) {
  auto about = Start(DialogKind::About);
  FakeWindow* window = WaitFor(DialogKind::About, IDD_ABOUT);
  ASSERT_NE(window, nullptr);
  host->ActivateDialog(DialogKind::About);
  windows->Drain();
  EXPECT_EQ(window->With([](FakeControls& c) { return c.broughtToFront; }), 1);
  host->EndDialog(DialogKind::About, IDCANCEL);
  EXPECT_EQ(Finish(about).result, IDCANCEL);
  EXPECT_EQ(host->OpenWindow(DialogKind::About), nullptr);
  host->ActivateDialog(DialogKind::About);  // nothing open: nothing happens
  windows->Drain();

  // The program ends: every session closes, the backend's own runs too.
  auto first = Start(DialogKind::About);
  auto second = Start(DialogKind::PluginPassword);
  ASSERT_NE(WaitFor(DialogKind::About, IDD_ABOUT), nullptr);
  ASSERT_NE(WaitFor(DialogKind::PluginPassword, IDD_PASSWORD), nullptr);
  host->EndAll();
  EXPECT_EQ(Finish(first).result, IDCANCEL);
  EXPECT_EQ(Finish(second).result, IDCANCEL);
  EXPECT_EQ(windows->endAllRuns, 1);
}

TEST_F(WindowDialogHostTest, TheFolderBrowserIsTheProgramsOwnAndRunsInsideTheAskingDialogsSession) {
  auto cloud = Start(DialogKind::UserDefinedCloud);
  FakeWindow* dialog = WaitFor(DialogKind::UserDefinedCloud, IDD_USER_CLOUD_BOX);
  ASSERT_NE(dialog, nullptr);
  // The click waits for the browser: the user plays it from another thread.
  std::thread clicker([&] { dialog->logic().OnCommand(IDC_USER_CLOUD_BROWSE); });
  FakeWindow* browser = WaitFor(DialogKind::UserDefinedCloud, IDD_FOLDER_BROWSER);
  ASSERT_NE(browser, nullptr);
  std::u16string picked;
  browser->With([&](FakeControls& c) {
    EXPECT_EQ(c.caption, English(IDS_FOLDERS));
    ASSERT_FALSE(c.topLevel.empty());
    browser->logic().OnTreeSelChanged(IDC_FOLDER_TREE, c.topLevel.front());
    picked = c.at(IDC_FOLDER_PATH).text;
  });
  EXPECT_EQ(picked, u"/home/anna/Desktop");
  browser->Click(IDOK);
  clicker.join();
  // The dialog is the kind's window again, with the folder the user picked.
  ASSERT_EQ(WaitFor(DialogKind::UserDefinedCloud, IDD_USER_CLOUD_BOX), dialog);
  EXPECT_EQ(dialog->With([](FakeControls& c) { return c.at(IDC_USER_CLOUD_FOLDER).text; }), picked);
  dialog->Click(IDCANCEL);
  EXPECT_EQ(Finish(cloud).result, IDCANCEL);
  EXPECT_EQ(windows->made, (std::vector<int>{IDD_USER_CLOUD_BOX, IDD_FOLDER_BROWSER}));
}

// The backup dialog's browser opens at the default folder, the program's
// Data folder, which the dialog's one OK would write into.
TEST_F(WindowDialogHostTest, TheBackupsFolderBrowserOpensAtTheDefaultFolder) {
  const std::u16string data = ProgramFolder() + u"Data";
  auto backup = std::async(std::launch::async, [this] {
    DialogRequest request;
    request.kind = DialogKind::Backup;
    std::strcpy(request.token.deviceSerial, "SN42");
    return host->RunDialog(request);
  });
  FakeWindow* dialog = WaitFor(DialogKind::Backup, IDD_BACKUP);
  ASSERT_NE(dialog, nullptr);
  std::thread clicker([&] { dialog->logic().OnCommand(IDC_BACKUP_BROWSE); });
  FakeWindow* browser = WaitFor(DialogKind::Backup, IDD_FOLDER_BROWSER);
  ASSERT_NE(browser, nullptr);
  browser->With([&](FakeControls& c) {
    ASSERT_FALSE(c.scrolledToTop.empty()) << "the browser opened nowhere";
    const auto& start = c.tree[c.scrolledToTop.back()];
    EXPECT_EQ(start.data, data);
    EXPECT_TRUE(start.expanded);
    // Chosen as it is shown.
    browser->logic().OnTreeSelChanged(IDC_FOLDER_TREE, c.scrolledToTop.back());
  });
  browser->Click(IDOK);
  clicker.join();
  ASSERT_EQ(WaitFor(DialogKind::Backup, IDD_BACKUP), dialog);
  EXPECT_EQ(dialog->With([](FakeControls& c) { return c.at(IDC_BACKUP_PATH_EDIT).text; }).rfind(data + u"/", 0), 0u);
  dialog->Click(IDCANCEL);
  EXPECT_EQ(Finish(backup).result, IDCANCEL);
}

TEST_F(WindowDialogHostTest, EachTipIsMadeOnceHiddenAndShownWhereAskedUntilTheUserHidesIt) {
  const std::pair<TipKind, int> tips[] = {
      {TipKind::Initial, IDD_INITIAL_TIP}, {TipKind::TemporaryUnlock, IDD_TEMP_UNLOCK_TIP},
      {TipKind::Removable, IDD_REMOVABLE_TIP}};
  for (const auto& [kind, templateId] : tips) {
    SCOPED_TRACE(templateId);
    windows->made.clear();
    EXPECT_FALSE(host->IsTipVisible(kind));
    // Its size is asked before it ever shows.
    EXPECT_EQ(host->TipSize(kind), (std::pair<int, int>{300, 100}));
    EXPECT_EQ(windows->made, std::vector<int>{templateId});
    EXPECT_FALSE(host->IsTipVisible(kind));

    auto* tip = static_cast<FakeWindow*>(host->TipWindow(kind));
    ASSERT_NE(tip, nullptr);
    const int check = tip->With([](FakeControls& c) {
      for (auto& [id, control] : c.controls)
        if (control.kind == mfc::ControlKind::CheckBox) return id;
      return 0;
    });
    // A box the user ticked last time is clear when it shows again.
    tip->With([&](FakeControls& c) { c.at(check).checked = true; });
    host->ShowTip(kind, 40, 60);
    EXPECT_TRUE(host->IsTipVisible(kind));
    tip->With([&](FakeControls& c) {
      EXPECT_EQ(c.windowX, 40);
      EXPECT_EQ(c.windowY, 60);
      EXPECT_FALSE(c.at(check).checked);
    });
    tip->Click(IDOK);  // the tip hides itself; its window stays
    EXPECT_FALSE(host->IsTipVisible(kind));
    host->ShowTip(kind, 1, 2);
    EXPECT_TRUE(host->IsTipVisible(kind));
    host->HideTip(kind);
    EXPECT_FALSE(host->IsTipVisible(kind));
    EXPECT_EQ(windows->made, std::vector<int>{templateId}) << "made again";
  }
}

TEST_F(WindowDialogHostTest, NoticesFromAnyThreadQueueUpInOnePopUpBesideTheTaskbar) {
  std::thread([&] {
    host->AddNotification(u"Box one is open.");
    host->AddNotification(u"Box two is open.");
  }).join();
  EXPECT_EQ(host->NotificationWindow(), nullptr) << "made off the UI thread";
  windows->Drain();
  auto* popup = static_cast<FakeWindow*>(host->NotificationWindow());
  ASSERT_NE(popup, nullptr);
  popup->With([](FakeControls& c) {
    EXPECT_TRUE(c.windowVisible);
    // A 300 x 100 pop-up above a taskbar along the bottom of 1920 x 1080.
    EXPECT_EQ(c.windowX, 1615);
    EXPECT_EQ(c.windowY, 935);
    EXPECT_EQ(c.at(IDC_NOTIFY_TEXT).text, u"Box two is open.");
    EXPECT_EQ(c.at(IDC_NOTIFY_PAGE).text, u"(2/2)");
  });
  popup->Click(IDC_NOTIFY_CLOSE);
  EXPECT_FALSE(popup->IsVisible());
  host->AddNotification(u"Box three is open.");  // on the UI thread: at once
  popup->With([](FakeControls& c) {
    EXPECT_TRUE(c.windowVisible);
    EXPECT_EQ(c.at(IDC_NOTIFY_TEXT).text, u"Box three is open.");
    EXPECT_FALSE(c.at(IDC_NOTIFY_PAGE).visible);
  });
  EXPECT_EQ(windows->made, std::vector<int>{IDD_NOTIFY_MESSAGE});
}

TEST_F(WindowDialogHostTest, TheUpdateCheckIsOneWindowItsThreadReportsToAndASecondAskRaises) {
  std::thread([&] { host->OpenUpdateCheck(); }).join();
  windows->Drain();
  auto* check = static_cast<FakeWindow*>(host->UpdateWindow());
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->IsVisible());
  EXPECT_EQ(check->With([](FakeControls& c) { return c.at(IDC_UPDATE_TEXT).text; }), English(IDS_UPDATE_CHECKING));
  ASSERT_EQ(checks.size(), 1u);

  host->OpenUpdateCheck();  // up already: raised, not checked again
  EXPECT_EQ(check->With([](FakeControls& c) { return c.broughtToFront; }), 1);
  EXPECT_EQ(checks.size(), 1u);

  // The check's thread reports through the host's backend.
  std::thread(checks.front()).join();
  windows->Drain();
  EXPECT_EQ(check->With([](FakeControls& c) { return c.at(IDC_UPDATE_TEXT).text; }), English(IDS_UPDATE_NONE));
  EXPECT_EQ(windows->made, std::vector<int>{IDD_CHECK_UPDATE});
}

TEST_F(WindowDialogHostTest, TheOptionsWindowHidesWhileItsDialogsRunAndALateShowNeverUndoesAHide) {
  auto options = Start(DialogKind::Config);
  FakeWindow* config = WaitFor(DialogKind::Config, IDD_CONFIG);
  ASSERT_NE(config, nullptr);
  ASSERT_TRUE(config->IsVisible());

  // A dialog the options window did not open leaves it alone.
  auto about = Start(DialogKind::About);
  ASSERT_NE(WaitFor(DialogKind::About, IDD_ABOUT), nullptr);
  windows->Drain();
  EXPECT_TRUE(config->IsVisible());
  host->EndDialog(DialogKind::About, IDCANCEL);
  Finish(about);

  auto password = Start(DialogKind::OptionPassword);
  FakeWindow* prompt = WaitFor(DialogKind::OptionPassword, IDD_PASSWORD);
  ASSERT_NE(prompt, nullptr);
  windows->Drain();
  EXPECT_FALSE(config->IsVisible());

  // The next dialog starts before the prompt's thread is done: its hide is
  // posted before the prompt's show.
  auto change = Start(DialogKind::ChangePassword);
  ASSERT_NE(WaitFor(DialogKind::ChangePassword, IDD_CHANGE_PASSWORD), nullptr);
  prompt->Click(IDCANCEL);
  Finish(password);
  windows->Drain();
  EXPECT_FALSE(config->IsVisible()) << "shown while the change dialog runs";

  const int raisedBefore = config->With([](FakeControls& c) { return c.broughtToFront; });
  host->EndDialog(DialogKind::ChangePassword, IDCANCEL);
  Finish(change);
  windows->Drain();
  EXPECT_TRUE(config->IsVisible());
  EXPECT_EQ(config->With([](FakeControls& c) { return c.broughtToFront; }), raisedBefore + 1);

  // The password's result reaches the options window while it is up.
  host->ConfigPasswordChecked(1);
  config->With([](FakeControls& c) {
    ASSERT_EQ(c.boxes.size(), 1u);
    EXPECT_EQ(c.boxes[0].text, English(IDS_VERIFICATION_FAILED));
  });
  config->Click(IDCANCEL);
  Finish(options);
  host->ConfigPasswordChecked(1);  // none up: nothing
}

}  // namespace
}  // namespace lockvane::mainapp
