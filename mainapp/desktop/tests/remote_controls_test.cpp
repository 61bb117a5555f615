// The main program's dialogs with their logic on root and their windows on
// a desktop played in-process: property pages, trees, sliders, pictures,
// pop-ups and keys look and behave as in one process, and the desktop's
// reports reach the logic only when the user could have made them.
#include <gtest/gtest.h>

#include <map>

#include "core/state/console_command.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/desktop/remote_dialog.h"
#include "mainapp/desktop/tests/desktop_test_support.h"
#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/qr_bitmap.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/templates/change_password_dialog.h"
#include "mainapp/dialogs/templates/config_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/unmount_retry_dialog.h"
#include "platform/mfc/win_messages.h"

namespace lockvane::mainapp::test {
namespace {

class RemoteControlsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    proxy.Hello(kDesktopProtocolVersion, true);
  }
  void TearDown() override { EndAll(); }
  void EndAll() {
    for (unsigned session : proxy.OpenDialogs()) proxy.EndDialog(session);
  }
  // Ends what is open before a test's own logic goes.
  struct Closer {
    RemoteControlsTest* test;
    ~Closer() { test->EndAll(); }
  };

  unsigned Open(DialogLogic& logic, bool show = true) {
    RemoteDialogControls::Hooks hooks;
    const unsigned session = proxy.NextSession();
    hooks.end = [this, session](int result) {
      ended[session] = result;
      proxy.EndDialog(session);
    };
    hooks.setTimer = [this, session](int id, unsigned ms) { timers[session][id] = ms; };
    hooks.killTimer = [this, session](int id) { timers[session].erase(id); };
    hooks.messageBox = [this](std::u16string_view text, std::u16string_view, unsigned, bool) {
      boxes.emplace_back(text);
      return IDOK;
    };
    EXPECT_EQ(proxy.BeginDialog(logic, 0, hooks, show), session);
    return session;
  }
  FakeControls& Window(unsigned session) {
    FakeControls* w = desktop.Window(session);
    if (w == nullptr) {
      ADD_FAILURE() << "no window for session " << session;
      static FakeControls none{mfc::DialogTemplate{}};
      return none;
    }
    return *w;
  }
  bool Report(const std::vector<std::uint8_t>& message) { return proxy.ReadMessage(message); }
  void Click(unsigned session, int id) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCommand>(session, id)));
  }
  // A new desktop: every window is drawn again from what root kept.
  void NewDesktop() {
    proxy.Disconnected();
    desktop.dialogs.clear();
    desktop.pages.clear();
    desktop.pageOwner.clear();
    desktop.treeItems.clear();
    proxy.Hello(kDesktopProtocolVersion, true);
  }

  FakeDesktop desktop;
  DesktopProxy proxy{[this](const std::vector<std::uint8_t>& m) { return desktop.Receive(m); }};
  std::map<unsigned, int> ended;
  std::map<unsigned, std::map<int, unsigned>> timers;
  std::vector<std::u16string> boxes;
};

// The options window hosts its two pages; each page is a session of its own.
class RemoteConfigTest : public RemoteControlsTest {
 protected:
  void SetUp() override {
    RemoteControlsTest::SetUp();
    saved = g_pcSettings;
    g_settingsFlags = QM_SETTING_TOKEN_NOTIFY | QM_SETTING_REQUIRE_TOKEN_PASS;
    g_language = 0;
    g_relockMinutes = 30;
    ConfigServices s;
    s.post = [this](UINT message) { posted.push_back(message); };
    s.save = [this](const PcSettings* settings) {
      savedSettings.push_back(*settings);
      return 0u;
    };
    dialog = std::make_unique<CConfigDlg>(s);
    dialog->SetAdvancedAllowed(true);
    session = Open(*dialog);
  }
  void TearDown() override {
    RemoteControlsTest::TearDown();
    g_pcSettings = saved;
  }
  unsigned PageOf(const DialogLogic& page) { return proxy.Dialog(session)->PageSession(page); }
  FakeControls& General() { return Window(PageOf(dialog->general())); }
  FakeControls& Advanced() { return Window(PageOf(dialog->advanced())); }
  bool Shown(const DialogLogic& page) { return Window(session).Page(*desktop.pages.at(PageOf(page))).windowVisible; }
  void SelectTab(int tab) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogSelection>(session, IDC_CONFIG_TABS, tab)));
    Click(session, IDC_CONFIG_TABS);
  }

  PcSettings saved{};
  std::unique_ptr<CConfigDlg> dialog;
  unsigned session = 0;
  std::vector<PcSettings> savedSettings;
  std::vector<UINT> posted;
};

TEST_F(RemoteConfigTest, ThePagesAreDrawnInTheirDialogAndTheirTabsSwitchThem) {
  const unsigned general = PageOf(dialog->general());
  const unsigned advanced = PageOf(dialog->advanced());
  ASSERT_NE(general, 0u);
  ASSERT_NE(advanced, 0u);
  EXPECT_EQ(desktop.pageOwner.at(general), session);
  EXPECT_TRUE(Shown(dialog->general()));
  EXPECT_FALSE(Shown(dialog->advanced()));
  EXPECT_TRUE(General().at(IDC_CONFIG_KEY_NOTIFY).checked);
  EXPECT_EQ(General().ItemTexts(IDC_CONFIG_LANGUAGE).size(), 3u);
  EXPECT_TRUE(Advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);

  // A tick on a page reaches the page's logic.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCheck>(general, IDC_CONFIG_KEY_NOTIFY, false)));
  Click(general, IDC_CONFIG_KEY_NOTIFY);
  EXPECT_FALSE(proxy.Dialog(general)->GetCheck(IDC_CONFIG_KEY_NOTIFY));

  // The hidden page takes no report nor click; once its tab is chosen it
  // does (this tick asks for the password first).
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCheck>(advanced, IDC_CONFIG_UNLOCK_PASSWORD, false)));
  Click(advanced, IDC_CONFIG_UNLOCK_PASSWORD);
  EXPECT_TRUE(proxy.Dialog(advanced)->GetCheck(IDC_CONFIG_UNLOCK_PASSWORD));
  EXPECT_TRUE(posted.empty());
  SelectTab(1);
  EXPECT_TRUE(Shown(dialog->advanced()));
  EXPECT_FALSE(Shown(dialog->general()));
  EXPECT_EQ(Advanced().focus, IDC_CONFIG_UNLOCK_PASSWORD);
  Click(advanced, IDC_CONFIG_UNLOCK_PASSWORD);
  EXPECT_EQ(posted, (std::vector<UINT>{shell::WM_ASK_OPTION_PASSWORD}));

  // OK on the dialog saves what its pages hold.
  Click(session, IDOK);
  ASSERT_EQ(savedSettings.size(), 1u);
  EXPECT_EQ(savedSettings[0].flags & QM_SETTING_TOKEN_NOTIFY, 0u);
  EXPECT_NE(savedSettings[0].flags & QM_SETTING_REQUIRE_TOKEN_PASS, 0u);
  EXPECT_EQ(ended.at(session), IDOK);
  EXPECT_TRUE(desktop.dialogs.empty());
  EXPECT_EQ(proxy.Dialog(general), nullptr) << "the pages go with their dialog";
}

// The window hears the keys: Enter on a focused push button of the shown
// page presses that button, on the page; a button of the hidden page is
// out of reach.
TEST_F(RemoteConfigTest, EnterOnAFocusedButtonOfTheShownPagePressesIt) {
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(session, mfc::VK_RETURN, IDC_CONFIG_CHANGE)));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(ended.count(session), 0u);
  SelectTab(1);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(session, mfc::VK_RETURN, IDC_CONFIG_CHANGE)));
  EXPECT_EQ(posted, (std::vector<UINT>{shell::WM_ASK_OPTION_PASSWORD}));
  EXPECT_EQ(ended.count(session), 0u) << "Enter pressed the button, not OK";
}

TEST_F(RemoteConfigTest, APageOfAnotherDialogIsNotShownAndANewDesktopDrawsThePagesAgain) {
  // The logic of another options window's page is no page of this one.
  CConfigDlg other{ConfigServices{}};
  proxy.Dialog(session)->ShowPage(other.general(), true);
  EXPECT_EQ(proxy.Dialog(session)->PageSession(other.general()), 0u);
  EXPECT_FALSE(proxy.Dialog(session)->CreatePage(other.general(), IDC_CONFIG_KEY_NOTIFY)) << "not a tab strip";

  const unsigned general = PageOf(dialog->general());
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCheck>(general, IDC_CONFIG_KEY_NOTIFY, false)));
  Click(general, IDC_CONFIG_KEY_NOTIFY);
  SelectTab(1);

  NewDesktop();
  EXPECT_TRUE(Window(session).windowVisible);
  EXPECT_TRUE(Shown(dialog->advanced()));
  EXPECT_FALSE(Shown(dialog->general()));
  EXPECT_TRUE(Advanced().at(IDC_CONFIG_UNLOCK_PASSWORD).checked);
  EXPECT_FALSE(General().at(IDC_CONFIG_KEY_NOTIFY).checked);
  EXPECT_EQ(Window(session).at(IDC_CONFIG_TABS).selection, 1);
}

// A page whose click ends its dialog: both go once the click's handler is
// done, the page first. Any command it hears is logged.
class EndingPage final : public DialogLogic {
 public:
  EndingPage(std::function<void()> click, std::vector<std::string>& log)
      : DialogLogic(IDD_CONFIG_GENERAL), m_click(std::move(click)), m_log(log) {}
  void OnCommand(int) override {
    m_click();
    m_log.push_back("page clicked");
    controls().SetText(IDC_CONFIG_SYNC_HINT, u"still here");
  }

 protected:
  void OnInitDialog() override {}
  void OnDestroy() override { m_log.push_back("page destroyed"); }

 private:
  std::function<void()> m_click;
  std::vector<std::string>& m_log;
};

class HostOfPage final : public DialogLogic {
 public:
  HostOfPage(DialogLogic& page, std::vector<std::string>& log) : DialogLogic(IDD_CONFIG), m_page(page), m_log(log) {}
  void OnCommand(int) override {}

 protected:
  void OnInitDialog() override {
    controls().InsertTab(IDC_CONFIG_TABS, 0, u"One");
    controls().CreatePage(m_page, IDC_CONFIG_TABS);
    controls().ShowPage(m_page, true);
  }
  void OnDestroy() override { m_log.push_back("dialog destroyed"); }

 private:
  DialogLogic& m_page;
  std::vector<std::string>& m_log;
};

TEST_F(RemoteControlsTest, ADialogEndedFromItsPagesHandlerGoesOnceTheHandlerReturns) {
  std::vector<std::string> log;
  unsigned session = 0;
  EndingPage page([&] { proxy.EndDialog(session); }, log);
  HostOfPage dialog(page, log);
  Closer closer{this};
  session = Open(dialog);
  const unsigned pageSession = proxy.Dialog(session)->PageSession(page);
  ASSERT_NE(pageSession, 0u);
  // Enter, Esc and the close box are the dialog's, never a page's.
  Click(pageSession, IDOK);
  Click(pageSession, IDCANCEL);
  EXPECT_TRUE(log.empty());
  Click(pageSession, IDC_CONFIG_KEY_NOTIFY);
  EXPECT_EQ(log, (std::vector<std::string>{"page clicked", "page destroyed", "dialog destroyed"}));
  EXPECT_EQ(proxy.Dialog(session), nullptr);
  EXPECT_EQ(proxy.Dialog(pageSession), nullptr);
  EXPECT_TRUE(desktop.dialogs.empty());
}

class RemoteFolderTest : public RemoteControlsTest {
 protected:
  void SetUp() override {
    RemoteControlsTest::SetUp();
    FolderBrowserServices services;
    services.userFolders = [](std::u16string* desktopFolder, std::u16string* documents) {
      *desktopFolder = u"/home/anna/Desktop";
      *documents = u"/home/anna/Documents";
      return true;
    };
    services.drives = [] { return std::vector<std::pair<char, unsigned>>{{'C', 3}}; };
    services.subfolders = [this](const std::u16string& folder, std::vector<std::u16string>* names) {
      auto it = folders.find(folder);
      if (it == folders.end()) return false;
      *names = it->second;
      return true;
    };
    services.exists = [](const std::u16string&) { return false; };
    dialog = std::make_unique<CFolderBrowserDlg>(services);
    session = Open(*dialog);
  }
  unsigned Item(TreeItem local) { return desktop.RootItem(session, local); }

  std::map<std::u16string, std::vector<std::u16string>> folders{
      {u"/home/anna/Desktop", {u"Work"}},
      {u"/home/anna/Desktop/Work", {u"Plans"}},
      {u"/home/anna/Desktop/Work/Plans", {u"2026"}},
      {u"/home/anna/Documents", {}},
      {u"C:", {u"Tools"}},
      {u"C:\\Tools", {}},
  };
  std::unique_ptr<CFolderBrowserDlg> dialog;
  unsigned session = 0;
};

TEST_F(RemoteFolderTest, TheTreeIsDrawnOnTheDesktopAndItsItemsComeBackAsRootsNumbers) {
  FakeControls& w = Window(session);
  EXPECT_EQ(w.TreeLabels(0), (std::vector<std::u16string>{u"Desktop", u"Documents", u"C:"}));
  const TreeItem desk = w.FindTreeChild(0, u"Desktop");
  const TreeItem work = w.FindTreeChild(desk, u"Work");
  ASSERT_NE(work, 0u);
  EXPECT_TRUE(w.TreeLabels(work).empty()) << "a level is added as its parent opens";

  // Root answers the tree's getters from its own copy.
  RemoteDialogControls& c = *proxy.Dialog(session);
  EXPECT_EQ(c.GetTreeText(IDC_FOLDER_TREE, Item(work)), u"Work");
  EXPECT_EQ(c.GetTreeParent(IDC_FOLDER_TREE, Item(work)), Item(desk));
  EXPECT_EQ(c.GetTreeChild(IDC_FOLDER_TREE, 0), Item(desk));
  EXPECT_EQ(c.GetTreeNextSibling(IDC_FOLDER_TREE, Item(desk)), Item(w.FindTreeChild(0, u"Documents")));
  EXPECT_EQ(c.GetTreeData(IDC_FOLDER_TREE, Item(desk)), u"/home/anna/Desktop");
  EXPECT_EQ(dialog->ItemPath(Item(work)), u"/home/anna/Desktop/Work");

  // The user opens the desktop folder: the level below Work is added.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeExpanding>(session, IDC_FOLDER_TREE, Item(desk))));
  EXPECT_EQ(w.TreeLabels(work), (std::vector<std::u16string>{u"Plans"}));
  // The user picks Plans: its path shows, and OK hands it back.
  const TreeItem plans = w.FindTreeChild(work, u"Plans");
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeSelection>(session, IDC_FOLDER_TREE, Item(plans))));
  EXPECT_EQ(w.at(IDC_FOLDER_PATH).text, u"/home/anna/Desktop/Work/Plans");
  Click(session, IDOK);
  EXPECT_EQ(dialog->GetResult(), u"/home/anna/Desktop/Work/Plans");
}

TEST_F(RemoteFolderTest, ItemsRootNeverMadeAreIgnoredAndANewDesktopGetsTheSameTree) {
  FakeControls& w = Window(session);
  const std::u16string before = w.at(IDC_FOLDER_PATH).text;
  const std::size_t items = w.tree.size();
  const unsigned desk = Item(w.FindTreeChild(0, u"Desktop"));
  struct Case {
    const char* what;
    int id;
    unsigned item;
  } cases[] = {
      {"an item root never made", IDC_FOLDER_TREE, 4242},
      {"no item to open", IDC_FOLDER_TREE, 0},
      {"a control that is no tree", IDC_FOLDER_PATH, desk},
      {"a control the window lacks", 9999, desk},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeExpanding>(session, c.id, c.item))) << c.what;
    if (c.item != 0) {
      ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeSelection>(session, c.id, c.item))) << c.what;
    }
    EXPECT_EQ(w.tree.size(), items) << c.what;
    EXPECT_EQ(w.at(IDC_FOLDER_PATH).text, before) << c.what;
  }
  // Nothing selected empties the path.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeSelection>(session, IDC_FOLDER_TREE, desk)));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeSelection>(session, IDC_FOLDER_TREE, 0u)));
  EXPECT_EQ(w.at(IDC_FOLDER_PATH).text, u"");

  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeExpanding>(session, IDC_FOLDER_TREE, desk)));
  const std::vector<std::u16string> top = w.TreeLabels(0);
  const std::vector<int> images = w.treeImages;
  NewDesktop();
  FakeControls& again = Window(session);
  EXPECT_EQ(again.TreeLabels(0), top);
  EXPECT_EQ(again.treeImages, images);
  const TreeItem work = again.FindTreeChild(again.FindTreeChild(0, u"Desktop"), u"Work");
  EXPECT_EQ(again.TreeLabels(work), (std::vector<std::u16string>{u"Plans"}));
  EXPECT_TRUE(again.tree[again.FindTreeChild(0, u"Desktop")].expanded) << "opened as the user left it";
  // The new desktop's items still come back as root's numbers.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogTreeSelection>(
      session, IDC_FOLDER_TREE, desktop.RootItem(session, again.FindTreeChild(work, u"Plans")))));
  EXPECT_EQ(again.at(IDC_FOLDER_PATH).text, u"/home/anna/Desktop/Work/Plans");
}

TEST_F(RemoteControlsTest, ASliderReportsItsPositionWithinItsRangeOnly) {
  CSetTimeoutDlg dialog;
  Closer closer{this};
  g_relockMinutes = 30;
  const unsigned session = Open(dialog);
  FakeControls& w = Window(session);
  EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).minimum, 1);
  EXPECT_EQ(w.at(IDC_TIMEOUT_SLIDER).maximum, kManualRelock);
  const std::u16string thirty = w.at(IDC_TIMEOUT_VALUE).text;

  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogScroll>(session, IDC_TIMEOUT_SLIDER, 45)));
  EXPECT_EQ(proxy.Dialog(session)->GetPos(IDC_TIMEOUT_SLIDER), 45);
  EXPECT_NE(w.at(IDC_TIMEOUT_VALUE).text, thirty);
  EXPECT_NE(w.at(IDC_TIMEOUT_VALUE).text.find(u"45"), std::u16string::npos);
  const std::u16string shown = w.at(IDC_TIMEOUT_VALUE).text;

  // Past either end, on a control that is no slider, or on one the user
  // cannot move: nothing moves.
  for (int position : {0, kManualRelock + 1, -7, 1 << 30}) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogScroll>(session, IDC_TIMEOUT_SLIDER, position)));
  }
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogScroll>(session, IDC_TIMEOUT_VALUE, 5)));
  proxy.Dialog(session)->Enable(IDC_TIMEOUT_SLIDER, false);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogScroll>(session, IDC_TIMEOUT_SLIDER, 10)));
  EXPECT_EQ(proxy.Dialog(session)->GetPos(IDC_TIMEOUT_SLIDER), 45);
  EXPECT_EQ(w.at(IDC_TIMEOUT_VALUE).text, shown);

  proxy.Dialog(session)->Enable(IDC_TIMEOUT_SLIDER, true);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogScroll>(session, IDC_TIMEOUT_SLIDER, kManualRelock)));
  Click(session, IDOK);
  EXPECT_EQ(dialog.minutes(), kManualRelock);
}

TEST_F(RemoteControlsTest, PicturesTravelWholeAndOnlyWhatTheDesktopCouldReadIsSent) {
  CGetLockvaneAppDlg dialog{OpenWebPage{}};
  Closer closer{this};
  const unsigned session = Open(dialog);
  ASSERT_EQ(timers[session].size(), 1u) << "the QR codes are made on a timer";
  proxy.TimerFired(session, timers[session].begin()->first);
  FakeControls& w = Window(session);
  const std::vector<std::uint8_t> drawn = w.at(IDC_APP_QR_ANDROID).picture;
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0], 'B');
  EXPECT_TRUE(w.at(IDC_APP_QR_ANDROID).visible);
  EXPECT_EQ(proxy.Dialog(session)->GetControlBox(IDC_APP_QR_ANDROID).width, w.at(IDC_APP_QR_ANDROID).width);

  RemoteDialogControls& c = *proxy.Dialog(session);
  const std::size_t sentBefore = desktop.sent.size();
  std::vector<std::uint8_t> huge(kMaxPictureBytes + 1, 0);
  huge[0] = 'B';
  huge[1] = 'M';
  std::vector<std::uint8_t> notBmp(drawn);
  notBmp[0] = 'P';
  struct Case {
    const char* what;
    int id;
    const std::vector<std::uint8_t>* file;
    int side;
  } cases[] = {
      {"more than a message carries", IDC_APP_QR_IPHONE, &huge, 100},
      {"no BMP", IDC_APP_QR_IPHONE, &notBmp, 100},
      {"no size", IDC_APP_QR_IPHONE, &drawn, 0},
      {"too large a size", IDC_APP_QR_IPHONE, &drawn, kMaxPictureSide + 1},
      {"a control the window lacks", 9999, &drawn, 100},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(c.SetPicture(k.id, k.file->data(), k.file->size(), k.side, k.side)) << k.what;
  }
  EXPECT_EQ(desktop.sent.size(), sentBefore) << "nothing refused travels";

  // A new desktop shows the same picture.
  NewDesktop();
  EXPECT_EQ(Window(session).at(IDC_APP_QR_ANDROID).picture, drawn);
}

TEST_F(RemoteControlsTest, APopUpPlacesItselfByTheDesktopsTaskbarAndHearsThePointer) {
  CNotifyMessageDlg popup;
  Closer closer{this};
  const unsigned session = Open(popup, false);
  FakeControls& w = Window(session);
  EXPECT_FALSE(w.windowVisible) << "made hidden";
  EXPECT_EQ(w.roundEllipse, kNotifyCornerEllipse);
  // Before the desktop reports anything, the template's size.
  int width = 0, height = 0;
  proxy.Dialog(session)->GetWindowSize(&width, &height);
  EXPECT_EQ(width, mfc::FindDialogTemplate(IDD_NOTIFY_MESSAGE)->width);

  // A click on the hidden pop-up is nothing the user could make.
  Click(session, IDC_NOTIFY_CLOSE);
  // The desktop places it by the display it draws it on, whatever root
  // last heard of (here a taskbar at the bottom of a 1920 x 1080 screen):
  // a 352 x 122 window by a taskbar at the left of a 1280 x 1024 one.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DisplayAreas>(mfc::ScreenRect{0, 1040, 1920, 1080},
                                                               mfc::ScreenRect{0, 0, 1920, 1040})));
  w.taskbar = {0, 0, 60, 1024};
  w.workArea = {60, 0, 1280, 1024};
  w.windowWidth = 352;
  w.windowHeight = 122;
  popup.AddMessage(u"The box is locked.");
  EXPECT_TRUE(w.windowVisible);
  EXPECT_EQ(w.windowX, 65);
  EXPECT_EQ(w.windowY, 1024 - 122 - 5);
  EXPECT_EQ(w.at(IDC_NOTIFY_TEXT).text, u"The box is locked.");
  ASSERT_FALSE(w.alphas.empty());
  EXPECT_EQ(w.alphas.back(), 0) << "it fades in from nothing";
  EXPECT_EQ(timers[session].count(CNotifyMessageDlg::kFadeInTimer), 1u) << "timers stay on root";

  // The pointer over it keeps it up.
  proxy.TimerFired(session, CNotifyMessageDlg::kHideTimer);
  ASSERT_EQ(timers[session].count(CNotifyMessageDlg::kFadeOutTimer), 1u);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogMouseMove>(session)));
  EXPECT_EQ(timers[session].count(CNotifyMessageDlg::kFadeOutTimer), 0u);
  EXPECT_EQ(timers[session].at(CNotifyMessageDlg::kHideTimer), 8000u);

  // The built window's size, once reported, is what the logic gets; a size
  // no window has is not believed.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogWindow>(session, 352, 122, 350, 120)));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogWindow>(session, -1, 1 << 30, 5, 5)));
  proxy.Dialog(session)->GetWindowSize(&width, &height);
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 122);

  // A new desktop draws it again beside its own taskbar (a 300 x 100 window
  // over one at the bottom of a 1920 x 1080 screen).
  NewDesktop();
  EXPECT_TRUE(Window(session).windowVisible);
  EXPECT_EQ(Window(session).windowX, 1615);
  EXPECT_EQ(Window(session).windowY, 935);

  // Its close button hides it; a new desktop finds it hidden.
  Click(session, IDC_NOTIFY_CLOSE);
  EXPECT_FALSE(Window(session).windowVisible);
  NewDesktop();
  EXPECT_FALSE(Window(session).windowVisible);
  EXPECT_EQ(Window(session).roundEllipse, kNotifyCornerEllipse);
}

TEST_F(RemoteControlsTest, EnterAndEscReachTheLogicFirstThenDoWhatTheWindowWould) {
  CUnmountRetryDlg retry('E', 1);
  Closer closer{this};
  const unsigned retrySession = Open(retry);
  // This window takes Enter for itself, whatever has the focus.
  for (int focus : {0, IDC_UNMOUNT_RETRY}) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(retrySession, mfc::VK_RETURN, focus)));
  }
  EXPECT_EQ(ended.count(retrySession), 0u);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(retrySession, mfc::VK_ESCAPE, 0)));
  EXPECT_EQ(ended.at(retrySession), IDCANCEL);

  // The password prompt leaves Enter to the window: a focused button that
  // is hidden, a key that is neither, or a multi-line edit's focus do
  // nothing; the default press is OK, with the password sent for it.
  mfc::RegisterDialogTemplate(PasswordDialogTemplate());
  CPasswordDlg password;
  Closer passwordCloser{this};
  const unsigned session = Open(password);
  ASSERT_TRUE(Report(EncodeSecret(session, IDC_PASSWORD_EDIT, u"Plum Tree 42")));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(session, mfc::VK_RETURN, IDC_HINT_BUTTON)));
  EXPECT_EQ(ended.count(session), 0u);
  char16_t out[40];
  EXPECT_EQ(proxy.Dialog(session)->GetSecretText(IDC_PASSWORD_EDIT, out, 40), 0u) << "wiped with the key";
  for (auto [key, focus] : {std::pair{int{'A'}, 0}, std::pair{mfc::VK_RETURN, -1}, std::pair{mfc::VK_RETURN, 4242}}) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(session, key, focus)));
  }
  EXPECT_EQ(ended.count(session), 0u);
  ASSERT_TRUE(Report(EncodeSecret(session, IDC_PASSWORD_EDIT, u"Plum Tree 42")));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogKey>(session, mfc::VK_RETURN, 0)));
  EXPECT_EQ(ended.at(session), IDOK);
  EXPECT_STREQ(password.password(), "Plum Tree 42");
  password.WipePassword();
}

// The desktop draws its own texts (box buttons, "Message") in the language
// the program's settings chose, told before the next window or box.
TEST_F(RemoteControlsTest, TheDesktopIsToldTheProgramsLanguageBeforeItDrawsAWindowOrABox) {
  int offset = 1000;
  proxy.SetLanguageSource([&offset] { return offset; });
  offset = 0;
  CUnmountRetryDlg retry('E', 1);
  Closer closer{this};
  Open(retry);
  EXPECT_EQ(desktop.language, 0);
  offset = 2000;
  proxy.BeginBox(0, true, u"Still here?", u"Message", MB_YESNO, [](int) {});
  EXPECT_EQ(desktop.language, 2000);
  // A new desktop starts in it too.
  desktop.language = 1000;
  NewDesktop();
  EXPECT_EQ(desktop.language, 2000);
}

// Hears every edit change with the text root then holds.
class EditWatcher final : public DialogLogic {
 public:
  EditWatcher() : DialogLogic(IDD_CHANGE_PASSWORD) {}
  void OnCommand(int) override {}
  void OnEditChange(int id) override { heard.emplace_back(id, controls().GetText(id)); }
  void OnDoubleClick(int id) override { heard.emplace_back(id, u"double"); }
  std::vector<std::pair<int, std::u16string>> heard;

 protected:
  void OnInitDialog() override {}
};

TEST_F(RemoteControlsTest, AnEditsChangeCarriesItsTextButNeverAPasswords) {
  EditWatcher watcher;
  Closer closer{this};
  const unsigned session = Open(watcher);
  auto change = [&](int id, std::u16string_view text) {
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogEditChange>(session, id, text)));
  };
  change(IDC_CHANGE_HINT_EDIT, u"my cat");
  change(IDC_CHANGE_NEW_EDIT, u"typed");  // a password edit: only that it changed
  change(IDC_CHANGE_NEW_LABEL, u"x");     // no edit
  change(4242, u"x");
  change(IDC_CHANGE_HINT_EDIT, std::u16string(40, u'a'));  // past the edit's limit
  proxy.Dialog(session)->SetReadOnly(IDC_CHANGE_HINT_EDIT, true);
  change(IDC_CHANGE_HINT_EDIT, u"not typed");  // nobody types in a read-only edit
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogDoubleClick>(session, IDC_CHANGE_HINT_EDIT)));  // no list
  using Heard = std::vector<std::pair<int, std::u16string>>;
  EXPECT_EQ(watcher.heard, (Heard{{IDC_CHANGE_HINT_EDIT, u"my cat"},
                                  {IDC_CHANGE_NEW_EDIT, u""},
                                  {IDC_CHANGE_HINT_EDIT, std::u16string(32, u'a')}}));
  char16_t out[16];
  EXPECT_EQ(proxy.Dialog(session)->GetSecretText(IDC_CHANGE_NEW_EDIT, out, 16), 0u);
  EXPECT_FALSE(desktop.SentText(u"typed"));
}

}  // namespace
}  // namespace lockvane::mainapp::test
