// Root's console window and tray icon: the desktop's reports reach the shell
// only within what the window shows, and a new desktop is drawn as the
// window stands.
#include "mainapp/desktop/remote_views.h"

#include <gtest/gtest.h>

#include <map>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/shell/shell_ids.h"
#include "platform/desktop/root_loop.h"
#include "platform/mfc/win_messages.h"

namespace lockvane::mainapp {
namespace {

struct Sent {
  std::vector<std::vector<std::uint8_t>> messages;
  SendToDesktop sender() {
    return [this](const std::vector<std::uint8_t>& m) {
      messages.push_back(m);
      return true;
    };
  }
};

// Requests a test does not look at.
struct NoRequests : DesktopRequests {
  void SetLanguage(int) override {}
  void OpenDialog(unsigned, int, unsigned) override {}
  void ShowDialog(unsigned) override {}
  void CloseDialog(unsigned) override {}
  void OpenBox(unsigned, unsigned, bool, std::u16string_view, std::u16string_view, unsigned) override {}
  void CloseBox(unsigned) override {}
  void CreateMainWindow() override {}
  void ChooseFolder(unsigned, std::u16string_view, std::u16string_view) override {}
  void SetMainToolTip(int, bool, std::u16string_view) override {}
};

TEST(RemoteMainView, ReportsReachTheShellOnlyWithinWhatTheWindowShows) {
  desktop::RootUiLoop loop;
  Sent sent;
  RemoteMainView view(sent.sender(), loop);
  std::vector<std::string> seen;
  shell::MainViewEvents events;
  events.command = [&](int id) { seen.push_back("cmd" + std::to_string(id)); };
  events.listSelChange = [&] { seen.push_back("list"); };
  events.letterComboChanged = [&] { seen.push_back("combo"); };
  events.autoMountClicked = [&] { seen.push_back("auto"); };
  events.key = [&](shell::ShellKey k) {
    seen.push_back("key" + std::to_string(static_cast<int>(k)));
    return true;
  };
  events.toolTip = [&](int id) -> std::optional<std::u16string> {
    if (id == shell::IDC_CREATE) return u"Create";
    return std::nullopt;
  };
  view.SetEvents(events);

  // Hidden (and not yet allowed to show): nothing gets through.
  view.ShowWindow(true);
  EXPECT_FALSE(view.IsWindowVisible());
  view.Command(shell::IDC_CREATE);
  view.Key(0);
  EXPECT_TRUE(seen.empty());

  view.SetMayShow(true);
  view.ShowWindow(true);
  view.SetListItems({{u"C:", 2, 0}, {u"Dropbox", 26, 3}});
  view.SetComboItems({u"Auto", u"E:"});
  view.EnableControl(shell::IDC_DELETE, false);
  view.ShowControl(shell::IDC_AUTOMOUNT_CHECK, false);
  view.Command(shell::IDC_CREATE);
  view.Command(shell::IDC_DELETE);         // disabled
  view.Command(shell::ID_TRAY_EJECT);      // a tray command, which the menu checks
  view.Command(shell::IDC_TEXT_DRIVE_TITLE);  // no input control
  view.ListSelection(1);
  view.ListSelection(2);                   // no such row
  view.ComboSelection(-2);
  view.ComboSelection(1);
  view.Check(shell::IDC_AUTOMOUNT_CHECK, true);  // hidden
  view.Check(shell::IDC_CREATE, true);           // not a check box
  view.Key(2);
  view.Key(9);
  EXPECT_EQ(seen, (std::vector<std::string>{"cmd" + std::to_string(shell::IDC_CREATE), "list", "combo", "key2"}));
  EXPECT_EQ(view.GetListSelection(), 1);
  EXPECT_EQ(view.GetComboSelection(), 1);
  EXPECT_EQ(view.GetComboItemText(1), u"E:");
  EXPECT_FALSE(view.IsChecked(shell::IDC_AUTOMOUNT_CHECK));

  // A tip is asked of the shell and sent back.
  sent.messages.clear();
  view.ToolTip(shell::IDC_CREATE);
  ASSERT_EQ(sent.messages.size(), 1u);

  // A new desktop: the window first, then each call's latest form once.
  view.SetListItems({{u"C:", 2, 0}});
  view.SetListSelection(0);
  view.SetCaption(u"Lockvane");
  view.SetCaption(u"Lockvane 4");
  sent.messages.clear();
  view.Redraw();
  struct Windows final : NoRequests {
    void CreateMainWindow() override { ++created; }
    int created = 0;
  } requests;
  DesktopWindows windows;
  windows.requests = &requests;
  ASSERT_FALSE(sent.messages.empty());
  ASSERT_TRUE(ApplyRootMessage(sent.messages.front(), windows));
  EXPECT_EQ(requests.created, 1);
  int lists = 0;
  int captions = 0;
  for (const auto& m : sent.messages) {
    if (m[0] != static_cast<std::uint8_t>(Channel::MainCall)) continue;
    const std::uint16_t method = static_cast<std::uint16_t>(m[1] | m[2] << 8);
    lists += method == MainCalls::IdOf<&shell::MainView::SetListItems>();
    captions += method == MainCalls::IdOf<&shell::MainView::SetCaption>();
  }
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(captions, 1);
}

// A disabled control is never hovered into asking for its tip, so root
// sends it as it stands when it disables the control: a tip given before a
// change of language or state does not stay on it.
TEST(RemoteMainView, ADisabledControlGetsItsTipAsItStandsNow) {
  desktop::RootUiLoop loop;
  Sent sent;
  RemoteMainView view(sent.sender(), loop);
  std::u16string tip = u"Open Safetybox";
  shell::MainViewEvents events;
  events.toolTip = [&](int id) -> std::optional<std::u16string> {
    if (id == shell::IDC_OPEN) return tip;
    return std::nullopt;
  };
  view.SetEvents(events);
  view.SetMayShow(true);
  view.ShowWindow(true);

  struct Tips final : NoRequests {
    void SetMainToolTip(int id, bool has, std::u16string_view text) override {
      tips[id] = has ? std::u16string(text) : u"(none)";
    }
    std::map<int, std::u16string> tips;
  } requests;
  DesktopWindows windows;
  windows.requests = &requests;
  auto apply = [&] {
    for (const auto& m : sent.messages)
      if (m[0] == static_cast<std::uint8_t>(Channel::Request)) ApplyRootMessage(m, windows);
    sent.messages.clear();
  };

  view.EnableControl(shell::IDC_OPEN, true);
  apply();
  EXPECT_TRUE(requests.tips.empty());  // an enabled control asks when hovered
  tip = u"\u958b\u555f\u4fdd\u96aa\u7bb1";
  view.EnableControl(shell::IDC_OPEN, false);
  view.EnableControl(shell::IDC_DELETE, false);
  apply();
  EXPECT_EQ(requests.tips[shell::IDC_OPEN], tip);
  EXPECT_EQ(requests.tips[shell::IDC_DELETE], u"(none)");
}

// The shell places its tips from the controls' places: the window's place
// on the screen plus where the desktop built each control in it.
TEST(RemoteMainView, ControlPlacesFollowTheWindowAndIgnoreWhatCannotBeInIt) {
  desktop::RootUiLoop loop;
  Sent sent;
  RemoteMainView view(sent.sender(), loop);
  EXPECT_EQ(view.GetControlRect(shell::IDC_CREATE).right, 0) << "nothing known yet";

  view.Moved(100, 50);
  view.ControlPlaced(shell::IDC_CREATE, {470, 10, 510, 50});
  view.ControlPlaced(shell::IDC_BOX_LIST, {16, 80, 318, 430});
  shell::ControlRect create = view.GetControlRect(shell::IDC_CREATE);
  EXPECT_EQ(create.left, 570);
  EXPECT_EQ(create.top, 60);
  EXPECT_EQ(create.right, 610);
  EXPECT_EQ(create.bottom, 100);
  const shell::ControlRect window = view.GetControlRect(0);
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.top, 50);

  // The window moves: its controls move with it.
  view.Moved(-20, 700);
  EXPECT_EQ(view.GetControlRect(shell::IDC_BOX_LIST).left, -4);
  EXPECT_EQ(view.GetControlRect(shell::IDC_BOX_LIST).top, 780);

  // Reports that cannot describe the window are dropped.
  const struct {
    int id;
    mfc::ScreenRect place;
  } hostile[] = {
      {shell::IDC_CREATE, {-5, 10, 40, 50}},        // left of the window
      {shell::IDC_CREATE, {470, 10, 5000, 50}},     // past its right edge
      {shell::IDC_CREATE, {470, 60, 510, 50}},      // upside down
      {0, {0, 0, 10, 10}},                          // the window is not a control
      {0x10000, {0, 0, 10, 10}},                    // not a control number
  };
  for (const auto& h : hostile) view.ControlPlaced(h.id, h.place);
  create = view.GetControlRect(shell::IDC_CREATE);
  EXPECT_EQ(create.left, 450);
  EXPECT_EQ(create.right, 490);
  view.Moved(1 << 24, 0);
  EXPECT_EQ(view.GetControlRect(0).left, -20) << "a place no display has";
}

TEST(RemoteTray, ClicksAndMenuChoicesReachTheOwnerOnlyAsTheMenuOffersThem) {
  std::vector<std::pair<UINT, WPARAM>> posted;
  HWND owner = window::CreateMessageWindow([&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    posted.emplace_back(message, message == shell::WM_TRAY_ICON_NOTIFY ? static_cast<WPARAM>(lParam) : wParam);
    return 0;
  });
  Sent sent;
  RemoteTray tray(sent.sender(), [] { return true; });
  tray.SetOwner(owner);
  tray.Mouse(shell::WM_RBUTTONUP);  // no icon yet
  shell::TrayIconState state;
  state.icon = 130;
  EXPECT_TRUE(tray.Add(state));
  shell::TrayMenu menu;
  menu.items = {{32771, u"Open", true}, {32772, u"Lock", false}};
  menu.unmount = {{32800, u"D:", true}};
  tray.SetMenu(menu);
  tray.Mouse(shell::WM_RBUTTONUP);
  tray.Mouse(0x0201);  // a button press is not a click
  tray.MenuCommand(32771);
  tray.MenuCommand(32772);  // disabled
  tray.MenuCommand(40000);  // not in the menu
  tray.MenuCommand(32800);
  window::PumpMessages(owner);
  EXPECT_EQ(posted, (std::vector<std::pair<UINT, WPARAM>>{{shell::WM_TRAY_ICON_NOTIFY, shell::WM_RBUTTONUP},
                                                          {mfc::WM_COMMAND, 32771},
                                                          {mfc::WM_COMMAND, 32800}}));
  window::CloseMessageWindow(owner);
}

}  // namespace
}  // namespace lockvane::mainapp
