// The window layer on a real display (run under xvfb-run): dialogs built from
// templates, their keys and message maps, modal sessions for workers and the
// main thread, and the message box view.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/dialog_sessions.h"
#include "platform/mfc/string_table.h"
#include "testsupport/display_test.h"
#include "platform/mfc/wx_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_box_view.h"

namespace lockvane::mfc {
namespace {

using testing::PumpEvents;
using testing::PumpUntil;
using testing::SaveScreenshot;

constexpr int kTemplate = 64001;
constexpr int kEdit = 10;
constexpr int kCheck = 11;
constexpr int kList = 12;
constexpr int kHiddenText = 13;
constexpr int kLabel = 14;

const StringEntry kTexts[] = {
    {61001, "Sample dialog"}, {61002, "Name :"}, {61003, "Remember me"}, {61004, "OK"},
    {61005, "Cancel"},        {61006, "hidden"},
};

void registerTemplate() {
  AddStringTable(kTexts);
  RegisterDialogTemplate({kTemplate, 60001, 360, 200,
                          {{kLabel, ControlKind::Static, {16, 20, 80, 24}, 0, 60002},
                           {kEdit, ControlKind::Edit, {100, 16, 244, 28}, kTabStop, 0, 0, 8},
                           {kCheck, ControlKind::CheckBox, {100, 54, 244, 24}, 0, 60003},
                           {kList, ControlKind::ListBox, {16, 86, 328, 60}},
                           {kHiddenText, ControlKind::Static, {16, 150, 100, 20}, kHidden, 60006},
                           {IDOK, ControlKind::DefButton, {160, 160, 88, 30}, 0, 60004},
                           {IDCANCEL, ControlKind::Button, {256, 160, 88, 30}, 0, 60005}}});
}

class SampleDialog : public Dialog {
 public:
  SampleDialog() : Dialog(kTemplate) {
    MapCommand(kCheck, [this] { ++checkClicks; });
    MapNotify(kList, LBN_SELCHANGE, [this] { ++selectionChanges; });
    MapMessage(WM_USER + 7, [this](WPARAM w, LPARAM) -> LRESULT {
      onUiThread = GetUiLoop()->IsUiThread();
      return static_cast<LRESULT>(w + 1);
    });
    MapTimer(100, [this] {
      KillTimer(100);
      ++timerTicks;
    });
  }
  int oks = 0, cancels = 0, checkClicks = 0, selectionChanges = 0, timerTicks = 0;
  bool onUiThread = false;
  bool ignoreCancel = false;
  std::u16string typed;

 protected:
  void OnOK() override {
    ++oks;
    typed = GetDlgItemText(kEdit);
    Dialog::OnOK();
  }
  void OnCancel() override {
    ++cancels;
    if (!ignoreCancel) Dialog::OnCancel();
  }
};

class DialogDisplay : public ::testing::Test {
 protected:
  void SetUp() override { registerTemplate(); }
};

TEST_F(DialogDisplay, BuildsControlsFromTheTemplateAtTheirRectsWithTheirTexts) {
  SampleDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_FALSE(dialog.IsWindowVisible());  // modeless dialogs start hidden
  EXPECT_EQ(dialog.GetWindowText(), u"Sample dialog");
  Control* edit = dialog.GetDlgItem(kEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Window()->GetId(), kEdit);
  Rect r = edit->GetWindowRect();
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 16);
  EXPECT_EQ(r.width, 244);
  EXPECT_EQ(dialog.GetDlgItemText(kLabel), u"Name :");
  EXPECT_FALSE(dialog.GetDlgItem(kHiddenText)->IsWindowVisible());
  EXPECT_EQ(dialog.GetClientRect().width, 360);

  dialog.GetDlgItem(kList)->AddString(u"first");
  dialog.GetDlgItem(kList)->AddString(u"\u7b2c\u4e8c");
  dialog.GetDlgItem(kList)->SetItemData(1, 42);
  EXPECT_EQ(dialog.GetDlgItem(kList)->GetItemData(1), 42u);
  EXPECT_EQ(dialog.GetDlgItem(kList)->GetText(1), u"\u7b2c\u4e8c");
  dialog.GetDlgItem(kEdit)->SetWindowText(u"Ab\u00e9");
  dialog.GetDlgItem(kEdit)->MoveWindow({100, 18, 244, 28});
  EXPECT_EQ(dialog.GetDlgItem(kEdit)->GetWindowRect().y, 18);
  dialog.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dialog.IsWindowVisible());
  EXPECT_FALSE(SaveScreenshot(dialog.WxWindow(), "dialog_64001_en").empty());
  dialog.DestroyWindow();
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

// Hidden before the display server's notice of its showing came back (a
// window the program hides as soon as it shows it again): that late notice
// neither makes it count as shown nor keeps the next show from showing it.
TEST_F(DialogDisplay, AWindowHiddenRightAfterItShowsStaysHiddenAndShowsAgainWhenAsked) {
  SampleDialog dialog;
  ASSERT_TRUE(dialog.Create());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bool hidden = false;
    bool lateNotice = false;
    auto watch = [&](wxShowEvent& e) {
      if (hidden && e.IsShown()) lateNotice = true;
      e.Skip();
    };
    dialog.WxWindow()->Bind(wxEVT_SHOW, watch);
    // No events handled in between: the notice comes after the hide.
    dialog.ShowWindow(SW_SHOW);
    dialog.ShowWindow(SW_HIDE);
    hidden = true;
    ASSERT_TRUE(PumpUntil([&] { return lateNotice; })) << "the display server sent no notice of the showing";
    EXPECT_FALSE(dialog.IsWindowVisible());
    dialog.WxWindow()->Unbind(wxEVT_SHOW, watch);

    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(dialog.WxWindow()->GetHandle()); }))
        << "shown but not on the screen";
    dialog.ShowWindow(SW_HIDE);
    EXPECT_FALSE(gtk_widget_get_visible(dialog.WxWindow()->GetHandle()));
  }
  dialog.DestroyWindow();
}

TEST_F(DialogDisplay, EnterPressesTheDefaultButtonEscCancelsAndTheMapRoutesTheRest) {
  SampleDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(SW_SHOW);
  ASSERT_TRUE(testing::WaitForFocusIn(dialog.WxWindow(), dialog.GetDlgItem(kEdit)->Window()));
  wxUIActionSimulator input;
  input.Text("abc");
  PumpEvents(100);
  input.Char(WXK_RETURN);
  PumpUntil([&] { return dialog.oks == 1; }, 5000);
  EXPECT_EQ(dialog.oks, 1);
  EXPECT_EQ(dialog.typed, u"abc");

  dialog.ShowWindow(SW_SHOW);
  dialog.ignoreCancel = true;
  ASSERT_TRUE(testing::WaitForFocusIn(dialog.WxWindow(), dialog.GetDlgItem(kEdit)->Window()));
  input.Char(WXK_ESCAPE);
  PumpUntil([&] { return dialog.cancels == 1; }, 5000);
  EXPECT_EQ(dialog.cancels, 1);
  EXPECT_TRUE(dialog.IsWindowVisible());  // OnCancel chose to stay open

  dialog.SendCommand(kCheck);
  EXPECT_EQ(dialog.checkClicks, 1);
  dialog.SetTimer(100, 10);
  PumpUntil([&] { return dialog.timerTicks > 0; }, 5000);
  EXPECT_EQ(dialog.timerTicks, 1);

  HWND hwnd = dialog.GetSafeHwnd();
  auto answer = std::async(std::launch::async, [hwnd] { return SendMessageW(hwnd, WM_USER + 7, 41, 0); });
  PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(answer.get(), 42);
  EXPECT_TRUE(dialog.onUiThread);
  dialog.DestroyWindow();
}

// Tab stops in template order among labels, a hidden and a disabled stop;
// an owner-drawn custom control that is not a stop.
constexpr int kTabTemplate = 64002;
constexpr int kFirstEdit = 20, kSecondEdit = 21, kHiddenEdit = 22, kDisabledCheck = 23, kCustom = 24, kCombo = 25,
              kTabLabel = 26;

void registerTabTemplate() {
  RegisterDialogTemplate({kTabTemplate, 60001, 360, 200,
                          {{kTabLabel, ControlKind::Static, {16, 20, 80, 24}, 0, 60002},
                           {kFirstEdit, ControlKind::Edit, {100, 16, 244, 28}, kTabStop},
                           {0xFFFF, ControlKind::Static, {16, 52, 80, 24}, 0, 60002},
                           {kHiddenEdit, ControlKind::Edit, {100, 48, 244, 28}, kTabStop | kHidden},
                           {kCustom, ControlKind::Custom, {16, 80, 40, 40}},
                           {kDisabledCheck, ControlKind::CheckBox, {100, 84, 244, 24}, kTabStop | kDisabled, 60003},
                           {kSecondEdit, ControlKind::Edit, {100, 112, 244, 28}, kTabStop},
                           {kCombo, ControlKind::ComboBox, {16, 112, 76, 28}, kTabStop},
                           {IDOK, ControlKind::DefButton, {160, 160, 88, 30}, kTabStop, 60004},
                           {IDCANCEL, ControlKind::Button, {256, 160, 88, 30}, kTabStop, 60005}}});
}

int focusedId(Dialog& dialog) {
  Control* c = dialog.FocusedControl();
  return c != nullptr ? c->GetDlgCtrlID() : 0;
}

TEST_F(DialogDisplay, TabAndShiftTabFollowTheTemplatesShownEnabledTabStops) {
  registerTabTemplate();
  Dialog dialog(kTabTemplate);
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(SW_SHOW);
  // Shown, the window starts on its first tab stop.
  ASSERT_TRUE(testing::WaitForFocusIn(dialog.WxWindow()));
  EXPECT_TRUE(PumpUntil([&] { return focusedId(dialog) == kFirstEdit; }, 2000));
  EXPECT_FALSE(dialog.GetDlgItem(kTabLabel)->Window()->AcceptsFocus());
  EXPECT_FALSE(dialog.GetDlgItem(kCustom)->Window()->AcceptsFocus());

  wxUIActionSimulator input;
  const int forward[] = {kSecondEdit, kCombo, IDOK, IDCANCEL, kFirstEdit};
  for (int expected : forward) {
    input.Char(WXK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return focusedId(dialog) == expected; }, 2000)) << "Tab to " << expected;
  }
  const int backward[] = {IDCANCEL, IDOK, kCombo, kSecondEdit, kFirstEdit};
  for (int expected : backward) {
    input.Char(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(PumpUntil([&] { return focusedId(dialog) == expected; }, 2000)) << "Shift+Tab to " << expected;
  }
  // A stop that shows or is enabled later joins the walk in its place.
  dialog.GetDlgItem(kHiddenEdit)->ShowWindow(SW_SHOW);
  dialog.GetDlgItem(kDisabledCheck)->EnableWindow(TRUE);
  EXPECT_EQ(dialog.GetNextDlgTabItem(dialog.GetDlgItem(kFirstEdit), false)->GetDlgCtrlID(), kHiddenEdit);
  EXPECT_EQ(dialog.GetNextDlgTabItem(dialog.GetDlgItem(kHiddenEdit), false)->GetDlgCtrlID(), kDisabledCheck);
  EXPECT_EQ(dialog.GetNextDlgTabItem(nullptr, true)->GetDlgCtrlID(), IDCANCEL);
  dialog.DestroyWindow();
}

TEST_F(DialogDisplay, EnterLeavesADisabledDefaultButtonAlone) {
  SampleDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(SW_SHOW);
  dialog.GetDlgItem(IDOK)->EnableWindow(FALSE);
  ASSERT_TRUE(testing::WaitForFocusIn(dialog.WxWindow(), dialog.GetDlgItem(kEdit)->Window()));
  wxUIActionSimulator input;
  input.Char(WXK_RETURN);
  PumpEvents(300);
  EXPECT_EQ(dialog.oks, 0);
  dialog.GetDlgItem(IDOK)->EnableWindow(TRUE);
  input.Char(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return dialog.oks == 1; }, 5000));
  dialog.DestroyWindow();
}

// A pop-up without caption or frame, dragged by its background and its
// texts but not by its buttons.
constexpr int kPopupTemplate = 64003;

TEST_F(DialogDisplay, APopupHasNoFrameAndIsDraggedByItsClientArea) {
  RegisterDialogTemplate({kPopupTemplate, 0, 240, 160,
                          {{kLabel, ControlKind::Static, {16, 16, 208, 24}, 0, 60002},
                           {IDOK, ControlKind::DefButton, {136, 116, 88, 30}, kTabStop, 60004}},
                          kPopup | kDragByClient});
  Dialog popup(kPopupTemplate);
  ASSERT_TRUE(popup.Create());
  popup.MoveWindow(100, 100, 240, 160);
  popup.ShowWindow(SW_SHOW);
  wxWindow* window = popup.WxWindow();
  PumpEvents(200);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window->GetHandle())));
  EXPECT_FALSE(window->HasFlag(wxCAPTION));
  EXPECT_FALSE(SaveScreenshot(window, "dialog_64003_en").empty());

  wxUIActionSimulator input;
  auto drag = [&](wxPoint from, wxPoint by) {
    input.MouseMove(from);
    PumpEvents(100);
    input.MouseDown();
    PumpEvents(100);
    for (int step = 1; step <= 4; ++step) {
      input.MouseMove(from + wxPoint(by.x * step / 4, by.y * step / 4));
      PumpEvents(60);
    }
    input.MouseUp();
    PumpEvents(150);
  };
  const struct {
    const char* what;
    wxPoint at;  // in the window
    bool moves;
  } presses[] = {
      {"background", {40, 100}, true},
      {"label", {30, 28}, true},
      {"button", {180, 130}, false},
  };
  for (const auto& press : presses) {
    const wxPoint before = window->GetScreenPosition();
    drag(before + press.at, {40, 24});
    const wxPoint moved = window->GetScreenPosition() - before;
    if (press.moves) {
      EXPECT_EQ(moved, wxPoint(40, 24)) << press.what;
    } else {
      EXPECT_EQ(moved, wxPoint(0, 0)) << press.what;
    }
  }
  popup.DestroyWindow();
}

// The shown top-level window of that caption, once it is there.
wxWindow* WaitForShownWindow(const wxString& caption) {
  wxWindow* found = nullptr;
  PumpUntil([&] {
    found = testing::FindShownTopLevel([&](wxWindow* w) { return w->GetLabel() == caption; });
    return found != nullptr;
  });
  return found;
}

// A tip of the toolkit's on the screen (its own small window).
bool TipShown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (std::string(G_OBJECT_TYPE_NAME(w->data)) == "GtkTooltipWindow" && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      shown = true;
  }
  g_list_free(windows);
  return shown;
}

// As a window that takes no input (a prompt holds it) shows no tips: the one
// up goes when it is disabled, the pointer moving over its buttons brings
// none, and once enabled again the tips come back.
TEST_F(DialogDisplay, ADisabledWindowShowsNoTips) {
  class Tipped : public Dialog {
   public:
    Tipped() : Dialog(kTemplate) { EnableToolTips(TRUE); }
    std::optional<std::u16string> OnToolTipText(int id) override {
      return id == IDOK ? std::optional<std::u16string>(u"Opens the thing") : std::nullopt;
    }
  } dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.MoveWindow(100, 100, 360, 200);
  dialog.ShowWindow(SW_SHOW);
  PumpEvents(200);
  wxWindow* ok = dialog.GetDlgItem(IDOK)->Window();
  wxUIActionSimulator input;
  auto hover = [&](int dx) {
    input.MouseMove(ok->GetScreenPosition() + wxPoint(20 + dx, 12));
    PumpEvents(50);
    input.MouseMove(ok->GetScreenPosition() + wxPoint(24 + dx, 14));
  };
  auto leave = [&] {
    input.MouseMove(wxPoint(20, 20));
    PumpEvents(300);
  };
  leave();
  hover(0);
  ASSERT_TRUE(PumpUntil([] { return TipShown(); }, 5000)) << "no tip over an enabled window";

  dialog.EnableWindow(FALSE);
  EXPECT_TRUE(PumpUntil([] { return !TipShown(); }, 2000)) << "the tip stayed as its window was disabled";
  hover(8);
  PumpEvents(1500);
  EXPECT_FALSE(TipShown()) << "a tip over a disabled window";

  dialog.EnableWindow(TRUE);
  leave();
  hover(0);
  EXPECT_TRUE(PumpUntil([] { return TipShown(); }, 5000)) << "the tips did not come back";

  // A message box the window owns holds it the same way.
  ui::InstallMessageBoxView();
  HWND hwnd = dialog.GetSafeHwnd();
  auto answer = std::async(std::launch::async, [hwnd] { return MessageBoxW(hwnd, u"Sure?", u"Owned", MB_OKCANCEL); });
  testing::AnswerGuard guard(answer);
  wxWindow* box = WaitForShownWindow("Owned");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(PumpUntil([] { return !TipShown(); }, 2000)) << "the tip stayed under a message box";
  hover(8);
  PumpEvents(1500);
  EXPECT_FALSE(TipShown()) << "a tip under a message box";
  ASSERT_TRUE(testing::WaitForFocusIn(box));
  input.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(dialog.IsWindowEnabled());
  ui::SetMessageBoxPresenter({});
  leave();
  dialog.DestroyWindow();
}

TEST_F(DialogDisplay, WorkerPromptShowsARealDialogWhileTheMainThreadRuns) {
  auto dialog = std::make_unique<SampleDialog>();
  SampleDialog* raw = dialog.get();
  std::atomic<int> mainTicks{0};
  auto result = std::async(std::launch::async, [&] { return raw->DoModal(); });
  testing::AnswerGuard guard(result);
  ASSERT_TRUE(PumpUntil([&] {
    ++mainTicks;
    return raw->IsWindowVisible() != FALSE;
  }));
  EXPECT_GT(mainTicks, 0);
  EXPECT_FALSE(SaveScreenshot(raw->WxWindow(), "dialog_64001_modal_en").empty());
  // Click OK as a user would.
  wxWindow* ok = raw->GetDlgItem(IDOK)->Window();
  wxUIActionSimulator input;
  input.MouseMove(ok->GetScreenRect().GetPosition() + wxPoint(20, 10));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(result.get(), IDOK);
  EXPECT_FALSE(raw->HasWindow());
  dialog.reset();  // the window is gone: the object may go on any thread
}

TEST_F(DialogDisplay, MainThreadDoModalRunsANestedLoopAndEndDialogBeforeOpeningWins) {
  SampleDialog dialog;
  GetUiLoop()->Post([&] { dialog.EndDialog(5); });
  EXPECT_EQ(dialog.DoModal(), 5);

  SampleDialog early;
  early.EndDialog(IDCANCEL);  // as HideAndCloseDialogs before the thread ran
  std::atomic<bool> opened{false};
  auto result = std::async(std::launch::async, [&] {
    int r = early.DoModal();
    return r;
  });
  PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  opened = early.HasWindow();
  EXPECT_EQ(result.get(), IDCANCEL);
  EXPECT_FALSE(opened);
}

// A host with a page area, a slider, a progress bar, a picture, and a page
// template with its own button, edit and list.
constexpr int kHostTemplate = 64002;
constexpr int kPageTemplate = 64003;
constexpr int kArea = 20;
constexpr int kSlider = 21;
constexpr int kProgress = 22;
constexpr int kPicture = 23;
constexpr int kPageButton = 30;
constexpr int kPageEdit = 31;
constexpr int kPageList = 32;

void registerPageTemplates() {
  RegisterDialogTemplate({kHostTemplate, 0, 400, 300,
                          {{kArea, ControlKind::Custom, {16, 16, 368, 150}},
                           {kSlider, ControlKind::Slider, {16, 176, 200, 28}, kTabStop},
                           {kProgress, ControlKind::Progress, {16, 212, 200, 16}},
                           {kPicture, ControlKind::Picture, {240, 176, 40, 40}},
                           {IDOK, ControlKind::DefButton, {296, 256, 88, 30}, kTabStop, 60004}}});
  RegisterDialogTemplate({kPageTemplate, 0, 368, 150,
                          {{kPageButton, ControlKind::Button, {8, 8, 100, 28}, kTabStop, 60005},
                           {kPageEdit, ControlKind::Edit, {116, 8, 200, 28}, kTabStop},
                           {kPageList, ControlKind::ListBox, {8, 44, 200, 90}}}});
}

class HostDialog : public Dialog {
 public:
  HostDialog() : Dialog(kHostTemplate) {
    MapMessage(WM_HSCROLL, [this](WPARAM w, LPARAM l) -> LRESULT {
      scrolls.push_back({static_cast<int>(l), static_cast<int>((w >> 16) & 0xFFFF)});
      return 0;
    });
  }
  std::vector<std::pair<int, int>> scrolls;  // control, position
  int oks = 0;

 protected:
  void OnOK() override { ++oks; }
};

class PageDialog : public Dialog {
 public:
  PageDialog() : Dialog(kPageTemplate) {
    MapCommand(kPageButton, [this] { ++clicks; });
    MapNotify(kPageEdit, EN_CHANGE, [this] { ++edits; });
    MapNotify(kPageList, LBN_DBLCLK, [this] { ++doubleClicks; });
  }
  int clicks = 0, edits = 0, doubleClicks = 0, inits = 0, destroys = 0;

 protected:
  BOOL OnInitDialog() override {
    ++inits;
    return TRUE;
  }
  void OnDestroy() override { ++destroys; }
};

// A 2 x 2 top-down 24-bit BMP: red, green / blue, white.
std::vector<unsigned char> tinyBmp() {
  std::vector<unsigned char> file(54 + 16, 0);
  auto put32 = [&](int at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, 70);
  put32(10, 54);
  put32(14, 40);
  put32(18, 2);
  put32(22, -2);
  file[26] = 1;
  file[28] = 24;
  put32(34, 16);
  const unsigned char pixels[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  std::copy(pixels, pixels + 16, file.begin() + 54);
  return file;
}

TEST_F(DialogDisplay, PagesSlidersProgressAndPicturesReachTheirDialogs) {
  registerPageTemplates();
  HostDialog host;
  ASSERT_TRUE(host.Create());
  auto page = std::make_unique<PageDialog>();
  ASSERT_TRUE(page->CreatePage(host, {24, 40, 352, 120}));
  EXPECT_EQ(page->inits, 1);
  EXPECT_TRUE(page->IsPage());
  EXPECT_FALSE(page->IsWindowVisible());  // pages start hidden
  page->ShowWindow(SW_SHOW);
  host.ShowWindow(SW_SHOW);
  EXPECT_TRUE(page->IsWindowVisible());
  // The page's controls are its own, placed inside the page's window.
  ASSERT_NE(page->GetDlgItem(kPageButton), nullptr);
  EXPECT_EQ(host.GetDlgItem(kPageButton), nullptr);
  EXPECT_EQ(page->GetDlgItem(kPageButton)->Window()->GetParent()->GetPosition(), wxPoint(24, 40));
  EXPECT_EQ(Dialog::FromWindow(page->GetDlgItem(kPageButton)->Window()), page.get());

  // A click, typing and a double-click on the page reach the page.
  wxUIActionSimulator input;
  wxWindow* button = page->GetDlgItem(kPageButton)->Window();
  PumpEvents(100);
  input.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(20, 10));
  PumpEvents(50);
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return page->clicks == 1; }));
  wxWindow* edit = page->GetDlgItem(kPageEdit)->Window();
  ASSERT_TRUE(testing::WaitForFocusIn(host.WxWindow(), edit));
  input.Text("ab");
  ASSERT_TRUE(PumpUntil([&] { return page->edits >= 2; }));
  page->GetDlgItem(kPageList)->AddString(u"row");
  wxWindow* list = page->GetDlgItem(kPageList)->Window();
  PumpEvents(100);
  input.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(20, 8));
  PumpEvents(50);
  input.MouseDblClick();
  ASSERT_TRUE(PumpUntil([&] { return page->doubleClicks >= 1; }));
  // Enter inside the page presses the host's default button.
  ASSERT_TRUE(testing::WaitForFocusIn(host.WxWindow(), edit));
  input.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return host.oks == 1; }));

  // A slider keeps its position in range and reports moves by the keyboard.
  Control* slider = host.GetDlgItem(kSlider);
  slider->SetRange(1, 301);
  slider->SetPos(500);
  EXPECT_EQ(slider->GetPos(), 301);
  slider->SetPos(10);
  EXPECT_EQ(slider->GetPos(), 10);
  ASSERT_TRUE(testing::WaitForFocusIn(host.WxWindow(), slider->Window()));
  input.Char(WXK_RIGHT);
  ASSERT_TRUE(PumpUntil([&] { return !host.scrolls.empty(); }));
  EXPECT_EQ(host.scrolls.back().first, kSlider);
  EXPECT_EQ(host.scrolls.back().second, slider->GetPos());
  EXPECT_NE(slider->GetPos(), 10);

  // A progress bar's range may start above 0.
  Control* progress = host.GetDlgItem(kProgress);
  progress->SetRange(10, 20);
  progress->SetPos(15);
  EXPECT_EQ(progress->GetPos(), 15);
  progress->SetPos(99);
  EXPECT_EQ(progress->GetPos(), 20);

  // A picture set at run time takes the bitmap's size and pixels.
  const auto bmp = tinyBmp();
  wxMemoryInputStream stream(bmp.data(), bmp.size());
  wxImage image;
  ASSERT_TRUE(image.LoadFile(stream, wxBITMAP_TYPE_BMP));
  EXPECT_EQ(image.GetRed(0, 0), 255);   // top-down rows: red first
  EXPECT_EQ(image.GetBlue(0, 1), 255);
  host.GetDlgItem(kPicture)->SetBitmap(wxBitmap(image.Scale(60, 60, wxIMAGE_QUALITY_NEAREST)));
  EXPECT_EQ(host.GetDlgItem(kPicture)->GetWindowRect().width, 60);
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(host.WxWindow(), "dialog_64002_page_en").empty());

  // The page's window goes with the host's; the page is told first.
  host.DestroyWindow();
  EXPECT_EQ(page->destroys, 1);
  EXPECT_FALSE(page->HasWindow());
  page.reset();
  PumpEvents(50);
}

TEST_F(DialogDisplay, APageGoneBeforeItsHostLeavesTheHostWhole) {
  registerPageTemplates();
  HostDialog host;
  ASSERT_TRUE(host.Create());
  {
    PageDialog page;
    ASSERT_TRUE(page.CreatePage(host, {24, 40, 352, 120}));
    page.ShowWindow(SW_SHOW);
  }
  PumpEvents(50);
  host.ShowWindow(SW_SHOW);
  EXPECT_NE(host.GetDlgItem(kSlider), nullptr);
  host.DestroyWindow();
}

// A Retry/Cancel error box asked for on a worker thread, its window once
// shown, and its Retry button.
struct RetryBox {
  std::future<int> answer;
  wxWindow* window = nullptr;
  wxButton* retry = nullptr;
};

RetryBox askRetryOnAWorker(const char16_t* caption) {
  RetryBox box;
  box.answer = std::async(std::launch::async, [caption] {
    return MessageBoxW(nullptr, u"Verification failed.", caption, MB_ICONERROR | MB_RETRYCANCEL);
  });
  const wxString title = ToWx(caption);
  PumpUntil([&] {
    box.window = testing::FindShownTopLevel([&](wxWindow* w) { return w->GetLabel() == title; });
    return box.window != nullptr;
  });
  if (box.window == nullptr) return box;
  for (wxWindow* child : box.window->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(child); b != nullptr && b->GetLabel().Contains("Retry")) box.retry = b;
  }
  return box;
}

TEST_F(DialogDisplay, MessageBoxFromAWorkerIsARealWindowWithTheTypesButtons) {
  ui::InstallMessageBoxView();
  RetryBox asked = askRetryOnAWorker(u"Message");
  auto& answer = asked.answer;
  testing::AnswerGuard guard(answer);
  ASSERT_NE(asked.window, nullptr);
  EXPECT_FALSE(SaveScreenshot(asked.window, "messagebox_en_error_retrycancel").empty());
  wxButton* retry = asked.retry;
  ASSERT_NE(retry, nullptr);
  wxUIActionSimulator input;
  input.MouseMove(retry->GetScreenRect().GetPosition() + wxPoint(10, 8));
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), IDRETRY);

  // Yes/No has no way out but its buttons: Esc does nothing, Enter takes the
  // second button when it is the default. Its text is Chinese, and so must
  // its buttons be.
  SetTextOffsetSource([] { return 2000; });
  auto second = std::async(std::launch::async, [] {
    return MessageBoxW(nullptr, u"\u786e\u5b9a\uff1f", u"", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  });
  testing::AnswerGuard secondGuard(second);
  wxWindow* box = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    box = testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel().empty() && dynamic_cast<wxTopLevelWindow*>(w); });
    return box != nullptr;
  }));
  std::vector<std::u16string> labels;
  for (wxWindow* child : box->GetChildren()) {
    if (auto* b = dynamic_cast<wxButton*>(child)) labels.push_back(FromWx(b->GetLabelText()));
  }
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"是(Y)", u"否(N)"}));
  EXPECT_FALSE(SaveScreenshot(box, "messagebox_zh-Hans_question_yesno").empty());
  ASSERT_TRUE(testing::WaitForFocusIn(box));
  input.Char(WXK_ESCAPE);
  PumpEvents(200);
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  input.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(second.get(), IDNO);
  SetTextOffsetSource({});
  ui::SetMessageBoxPresenter({});
}

// The buttons and the plain "Message" caption follow the program's language
// (its text offset), not the system's; another caption stays as given.
TEST_F(DialogDisplay, MessageBoxButtonsAndCaptionFollowTheProgramsLanguage) {
  ui::InstallMessageBoxView();
  const struct {
    int offset;
    const char* language;
    unsigned type;
    const char16_t* caption;
    const char16_t* title;
    std::vector<std::u16string> buttons;
    int answer;  // the last button's
  } cases[] = {
      {1000, "en", MB_YESNOCANCEL, u"Message", u"Message", {u"Yes", u"No", u"Cancel"}, IDCANCEL},
      {0, "zh-Hant", MB_YESNOCANCEL, u"Message", u"訊息", {u"是(Y)", u"否(N)", u"取消"}, IDCANCEL},
      {2000, "zh-Hans", MB_OKCANCEL, u"Message", u"消息", {u"确定", u"取消"}, IDCANCEL},
      {0, "zh-Hant", MB_CANCELTRYCONTINUE, u"Lockvane", u"Lockvane", {u"取消", u"重試(T)", u"繼續(C)"}, IDCONTINUE},
  };
  for (const auto& c : cases) {
    SetTextOffsetSource([offset = c.offset] { return offset; });
    auto answer = std::async(std::launch::async, [&c] {
      return MessageBoxW(nullptr, u"Lock the box?", c.caption, MB_ICONQUESTION | c.type);
    });
    testing::AnswerGuard guard(answer);
    wxWindow* box = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
      box = testing::FindShownTopLevel([&](wxWindow* w) { return w->GetLabel() == ToWx(c.title); });
      return box != nullptr;
    })) << c.language;
    std::vector<std::u16string> labels;
    wxButton* last = nullptr;
    for (wxWindow* child : box->GetChildren()) {
      if (auto* b = dynamic_cast<wxButton*>(child)) {
        labels.push_back(FromWx(b->GetLabelText()));
        last = b;
      }
    }
    EXPECT_EQ(labels, c.buttons) << c.language;
    EXPECT_FALSE(SaveScreenshot(box, std::string("messagebox_") + std::to_string(c.type) + "_" + c.language).empty());
    ASSERT_NE(last, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, last->GetId());
    click.SetEventObject(last);
    last->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer) << c.language;
    PumpEvents(100);
  }
  SetTextOffsetSource({});
  ui::SetMessageBoxPresenter({});
}

// A box owned by a dialog is transient for it (the window manager keeps it
// above), yet not its child: the owner may be destroyed while the box is up,
// and the box still answers.
TEST_F(DialogDisplay, AnOwnedMessageBoxStaysAboveItsOwnerAndOutlivesIt) {
  ui::InstallMessageBoxView();
  auto owner = std::make_unique<SampleDialog>();
  ASSERT_TRUE(owner->Create());
  owner->ShowWindow(SW_SHOW);
  HWND hwnd = owner->GetSafeHwnd();
  auto answer = std::async(std::launch::async, [hwnd] { return MessageBoxW(hwnd, u"Saved.", u"Owned", MB_OKCANCEL); });
  testing::AnswerGuard guard(answer);
  wxWindow* box = WaitForShownWindow("Owned");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetParent(), nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box->GetHandle())), GTK_WINDOW(owner->WxWindow()->GetHandle()));
  owner->DestroyWindow();
  owner.reset();
  // The owner's window goes at the loop's next idle time, later on a busy machine.
  EXPECT_TRUE(PumpUntil([&] { return gtk_window_get_transient_for(GTK_WINDOW(box->GetHandle())) == nullptr; }, 5000));
  wxUIActionSimulator input;
  ASSERT_TRUE(testing::WaitForFocusIn(box));
  input.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), IDCANCEL);
  ui::SetMessageBoxPresenter({});
}

// A box whose owner hides while it is up (a key pull ends the options window
// under its box) stays above the window the owner stood above, even while
// that one is hidden too, and goes back above its owner when that shows.
TEST_F(DialogDisplay, AMessageBoxWhoseOwnerHidesStaysAboveTheWindowUnderIt) {
  ui::InstallMessageBoxView();
  auto console = std::make_unique<SampleDialog>();
  auto options = std::make_unique<SampleDialog>();
  ASSERT_TRUE(console->Create());
  ASSERT_TRUE(options->Create());
  console->ShowWindow(SW_SHOW);
  mfc::KeepAboveOwner(options->WxWindow(), console->WxWindow());
  options->ShowWindow(SW_SHOW);
  HWND hwnd = options->GetSafeHwnd();
  auto answer = std::async(std::launch::async, [hwnd] { return MessageBoxW(hwnd, u"Changed.", u"Owned", MB_OK); });
  testing::AnswerGuard guard(answer);
  wxWindow* box = WaitForShownWindow("Owned");
  ASSERT_NE(box, nullptr);
  auto above = [&](SampleDialog& owner) {
    return PumpUntil([&] { return mfc::OwnerOf(box) == owner.WxWindow(); }, 5000);
  };
  EXPECT_TRUE(above(*options));
  options->ShowWindow(SW_HIDE);
  EXPECT_TRUE(above(*console)) << "the box stayed above its hidden owner";
  console->ShowWindow(SW_HIDE);
  PumpEvents(300);
  EXPECT_EQ(mfc::OwnerOf(box), console->WxWindow()) << "the box left the hidden console it is to stay above";
  console->ShowWindow(SW_SHOW);
  options->ShowWindow(SW_SHOW);
  EXPECT_TRUE(above(*options)) << "the box did not go back above its owner";
  wxUIActionSimulator input;
  ASSERT_TRUE(testing::WaitForFocusIn(box));
  input.Char(WXK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), IDOK);
  ui::SetMessageBoxPresenter({});
  options->DestroyWindow();
  console->DestroyWindow();
}

// A key's press and the default button's activation can both reach a message
// box; the second arrives after the answer went back and the asking thread
// let go of the session, while the window still waits to be deleted.
TEST_F(DialogDisplay, AClickThatComesAfterTheAnswerIsHarmless) {
  ui::InstallMessageBoxView();
  RetryBox asked = askRetryOnAWorker(u"Late");
  auto& answer = asked.answer;
  testing::AnswerGuard guard(answer);
  wxButton* retry = asked.retry;
  ASSERT_NE(retry, nullptr);
  auto click = [retry] {
    wxCommandEvent event(wxEVT_BUTTON, retry->GetId());
    event.SetEventObject(retry);
    retry->GetEventHandler()->ProcessEvent(event);
  };
  click();
  // No events are handled until the asking thread is back: the window is
  // not deleted yet.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  click();
  EXPECT_EQ(answer.get(), IDRETRY);
  PumpEvents(100);
  ui::SetMessageBoxPresenter({});
}

// A box answered as it shows (as a test's user does) waits to be deleted;
// the display server's late notice of its showing leaves it hidden, so
// nobody finds it among the shown windows and answers it in place of the
// next box.
TEST_F(DialogDisplay, AMessageBoxAnsweredAsItShowsNoLongerCountsAsShown) {
  ui::InstallMessageBoxView();
  auto answer = std::async(std::launch::async, [] { return MessageBoxW(nullptr, u"Saved.", u"At once", MB_OK); });
  testing::AnswerGuard guard(answer);
  wxWeakRef<wxWindow> box;
  bool lateNotice = false;
  auto watch = [&](wxShowEvent& e) {
    lateNotice = lateNotice || e.IsShown();
    e.Skip();
  };
  // Looked at right after the posted work that opens the box, before the
  // toolkit handles any event from the display server.
  bool answered = false;
  ASSERT_TRUE(PumpUntil([&] {
    if (answered) return true;
    wxWindow* shown = testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel() == "At once"; });
    if (shown == nullptr) return false;
    box = shown;
    shown->Bind(wxEVT_SHOW, watch);
    for (wxWindow* child : shown->GetChildren()) {
      if (auto* ok = dynamic_cast<wxButton*>(child)) {
        wxCommandEvent click(wxEVT_BUTTON, ok->GetId());
        click.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(click);
        break;
      }
    }
    answered = true;
    return true;
  }));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
  ASSERT_TRUE(PumpUntil([&] { return lateNotice || !box; }));
  if (box) {
    EXPECT_FALSE(box->IsShown());
  }
  EXPECT_EQ(testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel() == "At once"; }), nullptr);
  ui::SetMessageBoxPresenter({});
}

// Bringing a dialog to the front is work posted to the UI thread, which may
// run after the sessions that asked for it are gone.
TEST_F(DialogDisplay, AnActivationMayOutliveTheSessionsThatAskedForIt) {
  auto sessions = std::make_unique<DialogSessions>();
  sessions->Activate(1);
  sessions.reset();
  PumpEvents(100);
}

}  // namespace
}  // namespace lockvane::mfc

namespace lockvane::mfc {
namespace {

constexpr int kToolTemplate = 64004;
constexpr int kTree = 20;

TEST(PopupDisplay, AToolWindowTemplateGivesAFramelessTopMostWindowWithoutATaskbarEntry) {
  RegisterDialogTemplate({kToolTemplate, 0, 200, 120,
                          {{kTree, ControlKind::Tree, {8, 8, 184, 104}, kTabStop}},
                          kTopMost | kPopup | kToolWindow});
  Dialog popup(kToolTemplate);
  ASSERT_TRUE(popup.Create());
  const long style = popup.WxWindow()->GetWindowStyleFlag();
  EXPECT_NE(style & wxSTAY_ON_TOP, 0);
  EXPECT_NE(style & wxFRAME_NO_TASKBAR, 0);
  EXPECT_EQ(style & wxCAPTION, 0);
  // Without a compositor the fade's opacity goes nowhere, and says so.
  if (!popup.WxWindow()->CanSetTransparent()) {
    EXPECT_FALSE(popup.SetTransparent(128));
  }

  ScreenRect display, work;
  popup.GetDisplayAreas(&display, &work);
  EXPECT_FALSE(display.empty());
  EXPECT_FALSE(work.empty());

  // The tree: items carry their data, children and parents read back, and
  // an expansion and a selection reach the map with their item.
  Control* tree = popup.GetDlgItem(kTree);
  ASSERT_NE(tree, nullptr);
  tree->SetTreeImages({1, 2});
  const auto top = tree->InsertTreeItem(0, u"C:", 0, u"");
  const auto child = tree->InsertTreeItem(top, u"Windows", 1, u"");
  const auto second = tree->InsertTreeItem(0, u"Desktop", 0, u"/home/anna/Desktop");
  EXPECT_EQ(tree->GetTreeChild(0), top);
  EXPECT_EQ(tree->GetTreeNextSibling(top), second);
  EXPECT_EQ(tree->GetTreeChild(top), child);
  EXPECT_EQ(tree->GetTreeParent(child), top);
  EXPECT_EQ(tree->GetTreeParent(top), 0u);
  EXPECT_EQ(tree->GetTreeText(child), u"Windows");
  EXPECT_EQ(tree->GetTreeData(second), u"/home/anna/Desktop");
  std::vector<std::uintptr_t> expanded, selected;
  popup.MapNotify(kTree, TVN_ITEMEXPANDING, [&] { expanded.push_back(popup.NotifyItem()); });
  popup.MapNotify(kTree, TVN_SELCHANGED, [&] { selected.push_back(popup.NotifyItem()); });
  popup.ShowWindow(SW_SHOW);
  tree->ExpandTreeItem(top);
  tree->SelectTreeItem(child);
  PumpEvents(100);
  EXPECT_EQ(expanded, std::vector<std::uintptr_t>{top});
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(selected.back(), child);
  EXPECT_EQ(tree->GetTreeSelection(), child);

  // An item scrolled to the top is the first one shown (the tree scrolls by
  // steps of a few pixels: less than a row may show above it), wherever the
  // view was; one near the end shows with the end of the tree.
  auto* view = dynamic_cast<wxTreeCtrl*>(tree->Window());
  ASSERT_NE(view, nullptr);
  std::vector<std::uintptr_t> rows;
  for (int i = 0; i < 30; ++i) rows.push_back(tree->InsertTreeItem(0, u"Folder " + std::u16string(1, u'A' + i), 0, u""));
  PumpEvents(100);
  for (int i : {12, 3, 20}) {
    tree->ScrollTreeItemToTop(rows[i]);
    PumpEvents(50);
    wxRect row;
    ASSERT_TRUE(view->GetBoundingRect(wxTreeItemId(reinterpret_cast<void*>(rows[i])), row)) << i;
    EXPECT_GE(row.y, 0) << i;
    EXPECT_LT(row.y, row.height) << i;
  }
  tree->ScrollTreeItemToTop(rows[29]);
  PumpEvents(50);
  EXPECT_TRUE(view->IsVisible(wxTreeItemId(reinterpret_cast<void*>(rows[29]))));
  popup.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mfc
