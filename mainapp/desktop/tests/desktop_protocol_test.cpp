// Every call of the window interfaces travels and arrives as made: the
// dialog controls through the root side's copy, the console window, the
// tray icon and the desktop's events.
#include "mainapp/desktop/desktop_protocol.h"

#include <gtest/gtest.h>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/desktop/remote_dialog.h"
#include "mainapp/desktop/tests/desktop_test_support.h"

namespace lockvane::mainapp::test {
namespace {

using mfc::ControlKind;

// A template with one control of each kind the protocol handles: static 10, edit 11 whose last
// field 8 is the length the second test sees it keep, password edit 12, check box 13 starting
// hidden, combo 14 starting disabled, button 15 and the default button IDOK.
mfc::DialogTemplate EveryKind() {
  mfc::DialogTemplate t;
  t.id = 9901;
  t.width = 300;
  t.height = 200;
  t.controls = {{10, ControlKind::Static, {0, 0, 50, 10}},
                {11, ControlKind::Edit, {0, 20, 50, 20}, 0, 0, 0, 8},
                {12, ControlKind::Edit, {0, 40, 50, 20}, mfc::kPassword},
                {13, ControlKind::CheckBox, {0, 60, 50, 20}, mfc::kHidden},
                {14, ControlKind::ComboBox, {0, 80, 50, 20}, mfc::kDisabled},
                {15, ControlKind::Button, {0, 100, 50, 20}},
                {IDOK, ControlKind::DefButton, {0, 120, 50, 20}}};
  return t;
}

// Root's RemoteDialogControls sends each call through hooks.send into FakeDesktop::Receive, which
// applies it to the FakeControls window, so every check below compares what root was told with
// what the desktop drew.
TEST(DesktopProtocol, EveryDialogCallArrivesAndRootAnswersFromWhatItSet) {
  const mfc::DialogTemplate spec = EveryKind();
  FakeControls window(spec);
  FakeDesktop desktop;
  // Only session 7 finds the window, so a call that arrives under any other session number finds
  // no window and changes nothing checked below.
  desktop.windows.dialog = [&](unsigned s) -> DialogControls* { return s == 7 ? &window : nullptr; };
  RemoteDialogControls::Hooks hooks;
  hooks.send = [&](const std::vector<std::uint8_t>& m) { return desktop.Receive(m); };
  RemoteDialogControls root(7, spec, hooks);

  StaticLook look;
  look.colour = 0x00112233;
  look.hasColour = true;
  look.pointSize = 11;
  look.italic = true;
  look.link = true;
  look.face = u"Noto Sans CJK SC";
  // A caption outside ASCII, so the UTF-16 text must arrive unchanged rather than narrowed.
  root.SetCaption(u"\u5b89\u5168\u7bb1");
  root.SetText(10, u"label");
  root.SetText(11, u"field");
  root.Show(13, true);
  root.Enable(14, true);
  root.SetFocus(11);
  root.MoveControl(15, 40, 41);
  root.SetToolTip(15, u"tip");
  root.SetCheck(13, true);
  root.LimitText(11, 5);
  // The echo character is set and then cleared with 0; the window's echo of 0 checked later shows
  // the last call is the one that holds.
  root.SetPasswordChar(11, u'\u25cf');
  root.SetPasswordChar(11, 0);
  root.SetReadOnly(11, true);
  root.SetIcons(15, 1, 2, 3, IconAlignment::Above);
  root.SetLook(10, look);
  ButtonLook buttonLook;
  buttonLook.border = false;
  buttonLook.hoverBackShade = 40;
  buttonLook.transparent = true;
  root.SetButtonLook(15, buttonLook);
  root.SetClientHeight(150);
  root.SetWaitCursor(true);
  // AddString answers on root with the row's index, 0 then 1; the last argument is the row's data,
  // read back later as 255.
  EXPECT_EQ(root.AddString(14, u"C:", 2), 0);
  EXPECT_EQ(root.AddString(14, u"Cloud", 255), 1);
  root.SetCurSel(14, 1);

  EXPECT_EQ(window.caption, u"\u5b89\u5168\u7bb1");
  EXPECT_EQ(window.at(10).text, u"label");
  EXPECT_EQ(window.at(11).text, u"field");
  EXPECT_TRUE(window.at(13).visible && window.at(13).checked && window.at(14).enabled);
  EXPECT_EQ(window.focus, 11);
  EXPECT_EQ(window.at(15).x, 40);
  EXPECT_EQ(window.at(15).y, 41);
  EXPECT_EQ(window.at(15).tip, u"tip");
  EXPECT_EQ(window.at(11).limit, 5);
  EXPECT_EQ(window.at(11).echo, 0);
  EXPECT_TRUE(window.at(11).readOnly);
  EXPECT_EQ(window.at(15).icons[2], 3);
  EXPECT_EQ(window.at(10).look.face, look.face);
  EXPECT_EQ(window.at(10).look.colour, look.colour);
  EXPECT_TRUE(window.at(10).look.italic && window.at(10).look.link && !window.at(10).look.underline);
  EXPECT_FALSE(window.at(15).buttonLook.border);
  EXPECT_EQ(window.at(15).buttonLook.hoverBackShade, 40);
  EXPECT_TRUE(window.at(15).buttonLook.transparent);
  EXPECT_EQ(window.clientHeight, 150);
  EXPECT_TRUE(window.waitCursor);
  EXPECT_EQ(window.ItemTexts(14), (std::vector<std::u16string>{u"C:", u"Cloud"}));
  EXPECT_EQ(window.at(14).selection, 1);

  // The getters answer on root, as the window holds.
  EXPECT_EQ(root.GetText(11), u"field");
  // The check box was shown and ticked and the combo enabled by calls above, so root's own copy
  // now answers true for all three.
  EXPECT_TRUE(root.GetCheck(13) && root.IsVisible(13) && root.IsEnabled(14));
  EXPECT_EQ(root.GetCount(14), 2);
  EXPECT_EQ(root.GetCurSel(14), 1);
  EXPECT_EQ(root.GetItemData(14, 1), 255);
  EXPECT_EQ(root.GetItemText(14, 0), u"C:");
  // Row 5 of a two-row list has no data, and root answers -1.
  EXPECT_EQ(root.GetItemData(14, 5), -1);
  // Emptying the list clears the window's rows and root's selection, which falls back to -1.
  root.ResetContent(14);
  EXPECT_EQ(window.at(14).items.size(), 0u);
  EXPECT_EQ(root.GetCurSel(14), -1);
  // A replay after the list was emptied adds no old rows.
  FakeControls again(spec);
  // A fresh window answers every session, so Replay must rebuild it from root's copy alone.
  desktop.windows.dialog = [&](unsigned) -> DialogControls* { return &again; };
  // Each replayed message must apply; one the desktop cannot read fails the test here.
  for (const auto& m : root.Replay()) ASSERT_TRUE(ApplyRootMessage(m, desktop.windows));
  EXPECT_TRUE(again.at(14).items.empty());
  EXPECT_EQ(again.at(11).text, u"field");
  EXPECT_EQ(again.focus, 11);
}

// Root has no hooks here, so nothing is sent: only root's copy is checked as it takes the
// desktop's reports, each kept only if the user could have made it.
TEST(DesktopProtocol, TheDesktopsReportsUpdateRootsCopyWithinTheControlsRules) {
  const mfc::DialogTemplate spec = EveryKind();
  RemoteDialogControls root(1, spec, {});
  // Edit 11 keeps at most 8 characters, so the 10 sent are cut to the first 8.
  root.ReceiveText(11, u"0123456789");  // the edit takes 8
  EXPECT_EQ(root.GetText(11), u"01234567");
  // A static takes no typed text, so root's copy keeps its empty text.
  root.ReceiveText(10, u"static");      // not an edit
  EXPECT_EQ(root.GetText(10), u"");
  // The same edit is tried once hidden and once disabled; both rounds end by showing and enabling
  // it again, so each round starts from a visible, enabled edit.
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden edit" : "disabled edit");
    if (hidden)
      root.Show(11, false);
    else
      root.Enable(11, false);
    root.ReceiveText(11, u"unseen");
    // ReceiveEditChange answers false, so no change is passed on for an edit the user could not
    // reach.
    EXPECT_FALSE(root.ReceiveEditChange(11, u"unseen"));
    EXPECT_EQ(root.GetText(11), u"01234567");
    root.Show(11, true);
    root.Enable(11, true);
  }
  // Check box 13 starts hidden in the template, so the tick is dropped until the box is shown.
  root.ReceiveCheck(13, true);          // hidden
  EXPECT_FALSE(root.GetCheck(13));
  root.Show(13, true);
  root.ReceiveCheck(13, true);
  EXPECT_TRUE(root.GetCheck(13));
  root.AddString(14, u"a", 1);
  // Combo 14 starts disabled in the template, so the selection is refused until it is enabled.
  EXPECT_FALSE(root.ReceiveSelection(14, 0));  // disabled
  root.Enable(14, true);
  EXPECT_TRUE(root.ReceiveSelection(14, 0));
  // With one row, index 1 is past the end and -2 is below 0, so both are refused.
  EXPECT_FALSE(root.ReceiveSelection(14, 1));
  EXPECT_FALSE(root.ReceiveSelection(14, -2));
  // A command counts only from a visible, enabled button: 15 until it is disabled, IDOK until it
  // is hidden. IDCANCEL, which the template lacks, is still accepted, and static 10 is not.
  EXPECT_TRUE(root.AcceptsCommand(15));
  root.Enable(15, false);
  EXPECT_FALSE(root.AcceptsCommand(15));
  root.Show(IDOK, false);
  EXPECT_FALSE(root.AcceptsCommand(IDOK));
  EXPECT_TRUE(root.AcceptsCommand(IDCANCEL));
  EXPECT_FALSE(root.AcceptsCommand(10));
}

// Records each console window call as a short UTF-16 token in call order; list and combo contents
// go to their own fields, and every getter returns a fixed value.
class MainRecorder final : public shell::MainView {
 public:
  void SetCaption(const std::u16string& text) override { calls.push_back(u"caption " + text); }
  void SetMayShow(bool mayShow) override { calls.push_back(mayShow ? u"may" : u"may not"); }
  void ShowWindow(bool show) override { calls.push_back(show ? u"show" : u"hide"); }
  bool IsWindowVisible() override { return false; }
  void CenterWindow() override { calls.push_back(u"center"); }
  void Minimize() override { calls.push_back(u"minimize"); }
  void BringToFront() override { calls.push_back(u"front"); }
  void EnableWindow(bool) override { calls.push_back(u"enable"); }
  void SetWaitCursor(bool) override { calls.push_back(u"wait"); }
  // The control id becomes the token's first code unit, followed by the text.
  void SetControlText(int id, const std::u16string& text) override { calls.push_back(std::u16string(1, char16_t(id)) + text); }
  void ShowControl(int, bool) override { calls.push_back(u"showc"); }
  void EnableControl(int, bool) override { calls.push_back(u"enablec"); }
  // Only the colour 0xFFFFFF records "white", so the token proves the value arrived intact.
  void SetTextColour(int, shell::COLORREF colour) override { calls.push_back(colour == 0xFFFFFFu ? u"white" : u"?"); }
  void SetCheck(int, bool) override { calls.push_back(u"check"); }
  bool IsChecked(int) override { return false; }
  shell::ControlRect GetControlRect(int) override { return {}; }
  void SetListItems(const std::vector<shell::ListItem>& items) override { list = items; }
  // Only a height of 99 records "height", for the same reason.
  void SetListHeight(int h) override { calls.push_back(h == 99 ? u"height" : u"?"); }
  int GetListSelection() override { return -1; }
  void SetListSelection(int) override { calls.push_back(u"sel"); }
  void SetComboItems(const std::vector<std::u16string>& items) override { combo = items; }
  int GetComboSelection() override { return -1; }
  std::u16string GetComboItemText(int) override { return {}; }
  void SetComboSelection(int) override { calls.push_back(u"combo"); }
  std::vector<std::u16string> calls;
  std::vector<shell::ListItem> list;
  std::vector<std::u16string> combo;
};

// Keeps the last icon state and menu it was given, and flags for removal and pop-up.
class TrayRecorder final : public shell::TrayPresenter {
 public:
  bool Add(const shell::TrayIconState& s) override {
    state = s;
    return true;
  }
  void Modify(const shell::TrayIconState& s) override { state = s; }
  void Remove() override { removed = true; }
  void SetMenu(const shell::TrayMenu& m) override { menu = m; }
  void PopupMenu() override { popped = true; }
  bool AreaPresent() override { return true; }
  bool NotificationsShown() override { return true; }
  shell::TrayIconState state;
  shell::TrayMenu menu;
  bool removed = false;
  bool popped = false;
};

// Console window and tray calls are encoded on root's side and applied to recorders through one
// DesktopWindows table.
TEST(DesktopProtocol, TheConsoleWindowAndTrayCallsArrive) {
  MainRecorder main;
  TrayRecorder tray;
  DesktopWindows windows;
  windows.main = &main;
  windows.tray = &tray;
  const std::vector<shell::ListItem> rows = {{u"C: local", 2, 0}, {u"Dropbox", 26, 3}};
  // Each message must apply; the recorders then show what arrived and in what order.
  for (const auto& m : {EncodeMainCall<&shell::MainView::SetCaption>(std::u16string(u"Lockvane")),
                        EncodeMainCall<&shell::MainView::SetMayShow>(true),
                        EncodeMainCall<&shell::MainView::SetTextColour>(5, shell::COLORREF{0xFFFFFF}),
                        EncodeMainCall<&shell::MainView::SetListItems>(rows),
                        EncodeMainCall<&shell::MainView::SetListHeight>(99),
                        EncodeMainCall<&shell::MainView::SetComboItems>(std::vector<std::u16string>{u"D:", u"E:"})}) {
    ASSERT_TRUE(ApplyRootMessage(m, windows));
  }
  // List and combo contents are stored rather than logged, so the log holds only these four
  // tokens.
  EXPECT_EQ(main.calls, (std::vector<std::u16string>{u"caption Lockvane", u"may", u"white", u"height"}));
  ASSERT_EQ(main.list.size(), 2u);
  EXPECT_EQ(main.list[1].text, u"Dropbox");
  EXPECT_EQ(main.list[1].itemIndex, 26);
  EXPECT_EQ(main.list[1].imageIndex, 3);
  EXPECT_EQ(main.combo, (std::vector<std::u16string>{u"D:", u"E:"}));

  shell::TrayIconState state;
  state.icon = 131;
  state.tooltip = u"Lockvane - unlocked";
  state.balloonTitle = u"t";
  state.balloon = u"b";
  state.hidden = true;
  shell::TrayMenu menu;
  menu.items = {{1, u"Open", true}, {0, u"", true}, {2, u"Lock", false}};
  menu.unmountTitle = u"Lock a box";
  menu.unmount = {{0, u"", true}};
  // Add, SetMenu and PopupMenu each travel as their own message to the table's tray.
  ASSERT_TRUE(ApplyRootMessage(EncodeTrayCall<&shell::TrayPresenter::Add>(state), windows));
  ASSERT_TRUE(ApplyRootMessage(EncodeTrayCall<&shell::TrayPresenter::SetMenu>(menu), windows));
  ASSERT_TRUE(ApplyRootMessage(EncodeTrayCall<&shell::TrayPresenter::PopupMenu>(), windows));
  EXPECT_EQ(tray.state.tooltip, state.tooltip);
  EXPECT_TRUE(tray.state.hidden);
  EXPECT_EQ(tray.state.balloon, u"b");
  ASSERT_EQ(tray.menu.items.size(), 3u);
  EXPECT_FALSE(tray.menu.items[2].enabled);
  EXPECT_EQ(tray.menu.unmountTitle, u"Lock a box");
  EXPECT_TRUE(tray.popped);
  // A call for a window the desktop does not have is refused.
  DesktopWindows none;
  // The table has no tray, so the call is refused.
  EXPECT_FALSE(ApplyRootMessage(EncodeTrayCall<&shell::TrayPresenter::PopupMenu>(), none));
  // A dialog's window that could not be made drops its calls, and the
  // desktop goes on serving root.
  none.dialog = [](unsigned) -> DialogControls* { return nullptr; };
  none.window = [](unsigned) -> DesktopWindow* { return nullptr; };
  // Both calls answer true: they are dropped, and the desktop keeps reading root's messages.
  EXPECT_TRUE(ApplyRootMessage(EncodeDialogCall<&DialogControls::SetCaption>(7u, std::u16string_view(u"x")), none));
  EXPECT_TRUE(ApplyRootMessage(EncodeWindowCall<&DesktopWindow::ShowPage>(7u, 8u, true), none));
}

// Appends one token per event, with its arguments, to a single string, so one comparison checks
// both the order and the values of every event read.
class EventRecorder final : public DesktopEvents {
 public:
  void Hello(unsigned v, bool t) override { log += "hello" + std::to_string(v) + (t ? "t " : "f "); }
  void DialogCommand(unsigned s, int id) override { log += "cmd" + std::to_string(s) + "/" + std::to_string(id) + " "; }
  void DialogSelection(unsigned, int, int i) override { log += "sel" + std::to_string(i) + " "; }
  void DialogText(unsigned, int, std::u16string_view t) override { log += "text" + std::to_string(t.size()) + " "; }
  void DialogCheck(unsigned, int, bool c) override { log += c ? "on " : "off "; }
  void BoxAnswer(unsigned b, int r) override { log += "box" + std::to_string(b) + "=" + std::to_string(r) + " "; }
  void MainCommand(int id) override { log += "main" + std::to_string(id) + " "; }
  void MainListSelection(int i) override { log += "list" + std::to_string(i) + " "; }
  void MainListDoubleClick() override { log += "double "; }
  void MainComboSelection(int i) override { log += "combo" + std::to_string(i) + " "; }
  void MainCheck(int, bool) override { log += "mcheck "; }
  void MainKey(int k) override { log += "key" + std::to_string(k) + " "; }
  void MainClosed() override { log += "closed "; }
  void MainMoved(int x, int y) override { log += "moved" + std::to_string(x) + "," + std::to_string(y) + " "; }
  void TrayMouse(unsigned m) override { log += "mouse" + std::to_string(m) + " "; }
  void TrayMenuCommand(int c) override { log += "menu" + std::to_string(c) + " "; }
  void MainToolTip(int id) override { log += "tip" + std::to_string(id) + " "; }
  void FolderChosen(unsigned b, bool c, std::u16string_view f) override {
    log += "folder" + std::to_string(b) + (c ? "+" : "-") + std::to_string(f.size()) + " ";
  }
  void DialogEditChange(unsigned, int id, std::u16string_view t) override {
    log += "edit" + std::to_string(id) + ":" + std::to_string(t.size()) + " ";
  }
  void DialogScroll(unsigned, int id, int p) override {
    log += "scroll" + std::to_string(id) + "@" + std::to_string(p) + " ";
  }
  void DialogTreeExpanding(unsigned, int, unsigned item) override { log += "expand" + std::to_string(item) + " "; }
  void DialogKey(unsigned, int key, int focus) override {
    log += "dkey" + std::to_string(key) + "/" + std::to_string(focus) + " ";
  }
  void DisplayAreas(const mfc::ScreenRect& bar, const mfc::ScreenRect& work) override {
    log += "areas" + std::to_string(bar.top) + "," + std::to_string(work.bottom) + " ";
  }
  std::string log;
};

// A picture's message is written by hand into one buffer; it reads as the
// table's call, and one over the bound does not read.
TEST(DesktopProtocol, APictureTravelsAsTheWindowTablesCallWithinItsBound) {
  // The bytes start with 'B', 'M', a BMP's opening.
  const std::vector<std::uint8_t> bmp = {'B', 'M', 1, 2, 3, 4, 5};
  PictureFile file{bmp};
  // The hand-written picture message must match, byte for byte, the generic encoding of
  // DesktopWindow::SetPicture.
  EXPECT_EQ(EncodePicture(9, 1201, bmp.data(), bmp.size(), 30, 40),
            EncodeWindowCall<&DesktopWindow::SetPicture>(9u, 1201, file, 30, 40));
  // One byte more than the bound, of which only kMaxPictureBytes go into the message, so the
  // message starts at exactly the bound.
  std::vector<std::uint8_t> big(kMaxPictureBytes + 1, 0);
  std::vector<std::uint8_t> message = EncodePicture(9, 1201, big.data(), kMaxPictureBytes, 30, 40);
  // The count field says one byte more than the bound, and the byte is there.
  const std::size_t count = 1 + 4 + 2 + 4;
  // Writes the three low bytes of kMaxPictureBytes + 1, lowest first; the fourth byte is left as
  // EncodePicture wrote it.
  message[count] = static_cast<std::uint8_t>((kMaxPictureBytes + 1) & 0xFF);
  message[count + 1] = static_cast<std::uint8_t>(((kMaxPictureBytes + 1) >> 8) & 0xFF);
  message[count + 2] = static_cast<std::uint8_t>(((kMaxPictureBytes + 1) >> 16) & 0xFF);
  // A zero byte inserted where the data starts makes the data one byte longer, matching the new
  // count, so only the bound can refuse the message.
  message.insert(message.begin() + static_cast<std::ptrdiff_t>(count + 4), 0);
  // A window that records only the size of a picture it is given.
  struct Sink final : DesktopWindow {
    void SetPicture(int, const PictureFile& p, int, int) override { got = p.bytes.size(); }
    void CreatePage(unsigned, int, int) override {}
    void ShowPage(unsigned, bool) override {}
    void InsertTreeItem(int, unsigned, unsigned, std::u16string_view, int, std::u16string_view) override {}
    void ExpandTreeItem(int, unsigned) override {}
    void ScrollTreeItemToTop(int, unsigned) override {}
    void SetPasswordCommands(const std::vector<int>&) override {}
    std::size_t got = 0;
  } sink;
  DesktopWindows windows;
  windows.window = [&](unsigned) -> DesktopWindow* { return &sink; };
  // The message over the bound is refused, and SetPicture is never reached.
  EXPECT_FALSE(ApplyRootMessage(message, windows));
  EXPECT_EQ(sink.got, 0u);
  // A picture of exactly kMaxPictureBytes is accepted and arrives whole.
  EXPECT_TRUE(ApplyRootMessage(EncodePicture(9, 1201, big.data(), kMaxPictureBytes, 30, 40), windows));
  EXPECT_EQ(sink.got, kMaxPictureBytes);
}

// Each event is encoded on the desktop's side and read back on root's into EventRecorder.
TEST(DesktopProtocol, TheDesktopsEventsReadBackAndNothingElseDoes) {
  EventRecorder events;
  for (const auto& m : {EncodeEvent<&DesktopEvents::Hello>(kDesktopProtocolVersion, true),
                        EncodeEvent<&DesktopEvents::DialogCommand>(3u, 1),
                        EncodeEvent<&DesktopEvents::DialogText>(3u, 1101, std::u16string_view(u"abc")),
                        EncodeEvent<&DesktopEvents::BoxAnswer>(9u, IDRETRY),
                        EncodeEvent<&DesktopEvents::MainListDoubleClick>(),
                        EncodeEvent<&DesktopEvents::MainMoved>(-5, 7),
                        EncodeEvent<&DesktopEvents::TrayMenuCommand>(32771),
                        EncodeEvent<&DesktopEvents::FolderChosen>(4u, true, std::u16string_view(u"/srv")),
                        EncodeEvent<&DesktopEvents::DialogEditChange>(3u, 1101, std::u16string_view(u"ab")),
                        EncodeEvent<&DesktopEvents::DialogScroll>(3u, 1200, -4),
                        EncodeEvent<&DesktopEvents::DialogTreeExpanding>(3u, 1300, 77u),
                        EncodeEvent<&DesktopEvents::DialogKey>(3u, 13, -1),
                        EncodeEvent<&DesktopEvents::DisplayAreas>(mfc::ScreenRect{0, 1040, 1920, 1080},
                                                                  mfc::ScreenRect{0, 0, 1920, 1040})}) {
    // The third argument, the sink for secrets, is left empty; none of these messages is a secret.
    ASSERT_TRUE(ReadDesktopMessage(m, events, {}));
  }
  // Each token carries the call's arguments: "hello1t" is the protocol version with true, "text3"
  // the three units of "abc", "folder4+4" box 4, true and the four units of "/srv",
  // "areas1040,1040" the bar's top and the work area's bottom.
  EXPECT_EQ(events.log,
            "hello1t cmd3/1 text3 box9=4 double moved-5,7 menu32771 folder4+4 edit1101:2 scroll1200@-4 expand77 "
            "dkey13/-1 areas1040,1040 ");
  // Root's own calls are not events; a secret without a sink is refused.
  EXPECT_FALSE(ReadDesktopMessage(EncodeTrayCall<&shell::TrayPresenter::PopupMenu>(), events, {}));
  // With no sink given, the secret message is refused.
  EXPECT_FALSE(ReadDesktopMessage(EncodeSecret(1, 2, u"x"), events, {}));
}

}  // namespace
}  // namespace lockvane::mainapp::test
