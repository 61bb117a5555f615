// Root's side of the desktop with its own loop on a thread of its own, a
// prompt asked from a worker thread, and a desktop played over the real
// socket: a box that was up when the desktop died is asked again on the next
// one, and a dialog's OK with its password ends the worker's run.
#include "mainapp/desktop/remote_desktop.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <future>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/ui/message_box.h"
#include "testsupport/heap_in_use.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

// What a played desktop was asked for.
struct Asked final : DesktopRequests {
  void SetLanguage(int) override {}
  void OpenDialog(unsigned session, int templateId, unsigned) override { dialogs[session] = templateId; }
  void ShowDialog(unsigned session) override { shown = session; }
  void CloseDialog(unsigned session) override { dialogs.erase(session); }
  void OpenBox(unsigned box, unsigned, bool, std::u16string_view text, std::u16string_view, unsigned) override {
    boxes[box] = std::u16string(text);
  }
  void CloseBox(unsigned box) override { boxes.erase(box); }
  void CreateMainWindow() override { ++mainWindows; }
  void ChooseFolder(unsigned, std::u16string_view, std::u16string_view) override {}
  void SetMainToolTip(int, bool, std::u16string_view) override { ++tips; }
  std::map<unsigned, int> dialogs;
  std::map<unsigned, std::u16string> boxes;
  unsigned shown = 0;
  int mainWindows = 0;
  int tips = 0;
};

class PlayedDesktop {
 public:
  explicit PlayedDesktop(const std::string& path) : m_fd(desktop::ConnectToRoot(path)) {
    m_windows.requests = &asked;
    m_windows.dialog = [](unsigned) -> DialogControls* { return nullptr; };
  }
  ~PlayedDesktop() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool connected() const { return m_fd >= 0; }
  void send(const std::vector<std::uint8_t>& m) { ASSERT_TRUE(desktop::SendMessage(m_fd, m, false)); }
  bool trySend(const std::vector<std::uint8_t>& m) { return desktop::SendMessage(m_fd, m, false); }
  // The bytes root sent that wait unread.
  std::size_t unread() const {
    int bytes = 0;
    return ::ioctl(m_fd, SIOCINQ, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  }
  // Reads root's messages until `done` holds (10 s at most).
  bool readUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      pollfd p{m_fd, POLLIN, 0};
      if (std::chrono::steady_clock::now() >= until) return false;
      if (::poll(&p, 1, 100) <= 0) continue;
      auto m = desktop::ReceiveMessage(m_fd);
      if (!m) return false;
      ApplyRootMessage(*m, m_windows);  // dialog calls without a window are dropped
    }
    return true;
  }
  Asked asked;

 private:
  int m_fd;
  DesktopWindows m_windows;
};

class RemoteDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    RegisterMainProgramStrings();
    mfc::RegisterDialogTemplate(PasswordDialogTemplate());
    m_path = m_folder.folder() + "/desktop";
    std::promise<void> listening;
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
      loop.RunUntil([this] { return m_quit.load(); });
      desk.Stop();
      m_desktop = nullptr;
    });
    listening.get_future().wait();
  }
  void TearDown() override {
    if (!m_root.joinable()) return;
    m_desktop.load()->EndAll();
    m_loop.load()->Post([this] { m_quit = true; });
    m_root.join();
  }

  // Runs `dialog` from a worker while `desk` says hello and shows it: the
  // dialog's session goes to `session`, the run's result comes later.
  std::future<int> runShown(DialogLogic& dialog, PlayedDesktop& desk, unsigned* session) {
    auto result = std::async(std::launch::async, [this, &dialog] { return m_desktop.load()->RunModal(dialog); });
    EXPECT_TRUE(desk.connected());
    desk.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
    EXPECT_TRUE(desk.readUntil([&] { return desk.asked.shown != 0; }));
    *session = desk.asked.shown;
    return result;
  }

  testing::TempFolder m_folder;
  std::string m_path;
  std::thread m_root;
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RemoteDesktop*> m_desktop{nullptr};
  std::atomic<bool> m_quit{false};
};

TEST_F(RemoteDesktopTest, ABoxThatWasUpIsAskedAgainOnTheNextDesktop) {
  auto answer = std::async(std::launch::async, [this] {
    return m_desktop.load()->MessageBox(0, false, u"Retry?", u"Message", MB_RETRYCANCEL);
  });
  unsigned box = 0;
  {
    PlayedDesktop first(m_path);
    ASSERT_TRUE(first.connected());
    first.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
    ASSERT_TRUE(first.readUntil([&] { return !first.asked.boxes.empty(); }));
    EXPECT_EQ(first.asked.mainWindows, 1);
    box = first.asked.boxes.begin()->first;
    EXPECT_EQ(first.asked.boxes.at(box), u"Retry?");
  }  // the desktop dies with the question up
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  PlayedDesktop second(m_path);
  ASSERT_TRUE(second.connected());
  second.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
  ASSERT_TRUE(second.readUntil([&] { return second.asked.boxes.count(box) == 1; }));
  second.send(EncodeEvent<&DesktopEvents::BoxAnswer>(box, IDRETRY));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDRETRY);
}

TEST_F(RemoteDesktopTest, ADialogsOkWithItsPasswordEndsTheWorkersRun) {
  CPasswordDlg dialog;
  PlayedDesktop desk(m_path);
  unsigned session = 0;
  auto result = runShown(dialog, desk, &session);
  EXPECT_EQ(desk.asked.dialogs.at(session), 1100);
  // A click on a control root hid (the hint button) and nonsense change nothing.
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(session, 1105));
  std::vector<std::uint8_t> secret = EncodeSecret(session, 1101, u"Plum Tree 42");
  desk.send(secret);
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(session, IDOK));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), IDOK);
  EXPECT_STREQ(dialog.password(), "Plum Tree 42");
  dialog.WipePassword();
  ASSERT_TRUE(desk.readUntil([&] { return desk.asked.dialogs.empty(); }));
}

// A dialog whose OK asks a question waits under the box: its Cancel, clicked
// meanwhile, is not taken, and the answer ends it as OK says.
class AskingDialog final : public DialogLogic {
 public:
  AskingDialog() : DialogLogic(1100) {}
  void OnCommand(int id) override {
    if (id == IDOK) {
      answer = controls().MessageBox(u"Replace it?", u"", MB_YESNO, true);
      controls().EndDialog(IDOK);
    } else if (id == IDCANCEL) {
      controls().EndDialog(IDCANCEL);
    }
  }
  std::vector<int> PasswordCommands() const override { return {}; }
  int answer = 0;

 protected:
  void OnInitDialog() override {}
};

TEST_F(RemoteDesktopTest, ADialogTakesNoClicksWhileItsOwnBoxIsUp) {
  AskingDialog dialog;
  PlayedDesktop desk(m_path);
  unsigned session = 0;
  auto result = runShown(dialog, desk, &session);
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(session, IDOK));
  ASSERT_TRUE(desk.readUntil([&] { return !desk.asked.boxes.empty(); }));
  desk.send(EncodeEvent<&DesktopEvents::DialogCommand>(session, IDCANCEL));
  desk.send(EncodeEvent<&DesktopEvents::BoxAnswer>(desk.asked.boxes.begin()->first, IDYES));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), IDOK) << "the dialog ended under its box";
  EXPECT_EQ(dialog.answer, IDYES);
}

// A desktop that says what no desktop says is let go; the next one is heard.
TEST_F(RemoteDesktopTest, ADesktopSendingNonsenseIsDropped) {
  PlayedDesktop bad(m_path);
  ASSERT_TRUE(bad.connected());
  bad.send({0xEE, 1, 2, 3});
  // Root closes its end: the read ends well before its 10 s.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(bad.readUntil([] { return false; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  PlayedDesktop good(m_path);
  ASSERT_TRUE(good.connected());
  good.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
  EXPECT_TRUE(good.readUntil([&] { return good.asked.mainWindows == 1; }));
}

// A desktop that sends faster than root handles is let go, however busy
// root is, before its messages hold more than their share of root's memory:
// many small messages or a few of the largest the link takes.
TEST_F(RemoteDesktopTest, ADesktopThatFloodsRootIsDropped) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> floods = {
      {"keys", EncodeEvent<&DesktopEvents::MainKey>(0)},
      {"long texts", EncodeEvent<&DesktopEvents::DialogText>(1u, 1001, std::u16string(60000, u'x'))},
  };
  for (const auto& [what, message] : floods) {
    SCOPED_TRACE(what);
    PlayedDesktop flood(m_path);
    ASSERT_TRUE(flood.connected());
    flood.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
    ASSERT_TRUE(flood.readUntil([&] { return flood.asked.mainWindows == 1; }));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_loop.load()->Post([released] { released.wait_for(std::chrono::seconds(10)); });
    std::size_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
      dropped = !flood.trySend(message);
      if (!dropped) sent += message.size();
    }
    release.set_value();
    EXPECT_TRUE(dropped) << sent << " bytes sent";
    // What the socket itself holds comes on top of root's share.
    EXPECT_LT(sent, RemoteDesktop::kMaxQueuedBytes + (std::size_t{2} << 20));
    // Root works through what it took before the next desktop comes.
    std::promise<void> drained;
    m_loop.load()->Post([&drained] { drained.set_value(); });
    drained.get_future().wait();
  }
}

// A desktop that stops reading while it asks without end (for tooltips, or
// to be drawn again as a new desktop is): root answers each, and what it
// holds for that desktop (the answers the desktop does not take, its
// requests waiting for the UI thread) stays within the link's backlog until
// the desktop is let go.
TEST_F(RemoteDesktopTest, ADesktopAskingWithoutReadingIsHeldWithinTheBacklog) {
  // The console window is up and has a tooltip for the button asked about.
  std::promise<void> shown;
  m_loop.load()->Post([this, &shown] {
    RemoteMainView& view = m_desktop.load()->view();
    shell::MainViewEvents events;
    events.toolTip = [](int) { return std::optional<std::u16string>(u"Create a Safetybox"); };
    view.SetEvents(std::move(events));
    view.SetMayShow(true);
    view.ShowWindow(true);
    shown.set_value();
  });
  shown.get_future().wait();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> ask;
    std::function<bool(const Asked&)> answered;  // to the first ask
  };
  const Case cases[] = {
      {"tooltips", EncodeEvent<&DesktopEvents::MainToolTip>(shell::IDC_CREATE),
       [](const Asked& asked) { return asked.tips == 1; }},
      {"hellos", EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true),
       [](const Asked& asked) { return asked.mainWindows == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayedDesktop flood(m_path);
    ASSERT_TRUE(flood.connected());
    flood.send(EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true));
    ASSERT_TRUE(flood.readUntil([&] { return flood.asked.mainWindows == 1; }));
    flood.send(c.ask);
    ASSERT_TRUE(flood.readUntil([&] { return c.answered(flood.asked); })) << "root does not answer";
    const std::size_t before = testing::HeapInUse();
    std::size_t peak = before;
    std::size_t unread = 0;
    bool dropped = false;
    const auto start = std::chrono::steady_clock::now();
    // Root keeps up with the requests (the desktop asks no faster than root
    // answers): its answers are what pile up.
    for (int asked = 1; !dropped && std::chrono::steady_clock::now() - start < std::chrono::seconds(120); ++asked) {
      dropped = !flood.trySend(c.ask);
      if (asked % 256 == 0) {
        std::promise<void> caughtUp;
        m_loop.load()->Post([&caughtUp] { caughtUp.set_value(); });
        caughtUp.get_future().wait();
      }
      peak = std::max(peak, testing::HeapInUse());
      unread = std::max(unread, flood.unread());
    }
    EXPECT_TRUE(dropped) << "root still takes requests, holding " << peak - before << " bytes more";
    EXPECT_LE(peak - before + unread, desktop::kMaxBacklog)
        << "root's heap grew by " << peak - before << " bytes, " << unread << " waited in the socket";
    // Root works through what it took before the next desktop comes.
    std::promise<void> drained;
    m_loop.load()->Post([&drained] { drained.set_value(); });
    drained.get_future().wait();
  }
}

}  // namespace
}  // namespace lockvane::mainapp
