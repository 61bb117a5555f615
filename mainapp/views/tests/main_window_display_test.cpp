// The console window and the tray icon on a real display (xvfb-run).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/uiaction.h>

#include "mainapp/controls/my_button.h"
#include "mainapp/resources/resources.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/main_dialog_template.h"
#include "mainapp/views/main_window_view.h"
#include "mainapp/views/message_box_prompter.h"
#include "platform/ui/message_box_view.h"
#include "mainapp/views/tray_view.h"
#include "mainapp/views/tests/tab_walk.h"
#include "platform/mfc/dialog_sessions.h"
#include "platform/mfc/string_table.h"
#include "testsupport/display_test.h"
#include "core/records/pc_settings.h"
#include "core/system/wide_format.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/tests/text_fit.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {
namespace {

using namespace lockvane::shell;
using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;
using mfc::testing::SaveScreenshot;

// The English texts the template and these tests show (+1000).
const mfc::StringEntry kEnglish[] = {
    {4001, "Lockvane 4"}, {4004, "Lockvane Console"}, {4012, "Drive Type :"}, {4013, "Free space :"},
    {4014, "Safetybox"}, {4015, "Status :"}, {4019, "MAX space :"}, {4102, "Delete"}, {4104, "Open"},
    {4106, "Lock"}, {4184, "Safetybox drive letter :"}, {4202, "Refresh (F5)"}, {4219, "Open when unlocked :"},
};

// Collects every call the view makes through MainWindowEvents so the tests can assert on what
// reached the shell. The callbacks capture this, so a Recorder must outlive any view that holds
// its events.
struct Recorder {
  std::vector<int> commands;
  std::vector<ShellKey> keys;
  std::vector<int> timers;
  std::vector<UINT> messages;
  int refreshes = 0;
  MainWindowEvents events() {
    MainWindowEvents e;
    e.command = [this](int id) { commands.push_back(id); };
    e.timer = [this](int id) { timers.push_back(id); };
    // Besides recording each key, F5 bumps refreshes, which the Enter/Esc test expects to end at
    // exactly 1. Only Enter and Escape make the handler return true; F5 and every other key return
    // false.
    e.key = [this](ShellKey key) {
      keys.push_back(key);
      if (key == ShellKey::F5) ++refreshes;
      return key == ShellKey::Enter || key == ShellKey::Escape;
    };
    // Answers with lParam + 1 so a sender can tell the reply came from this handler: the thread
    // test sends 41 and expects 42.
    e.message = [this](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
      messages.push_back(message);
      return lParam + 1;
    };
    // Only IDC_CREATE gets a tooltip text; every other id gets nullopt.
    e.toolTip = [](int id) -> std::optional<std::u16string> {
      if (id == IDC_CREATE) return u"Create Safetybox";
      return std::nullopt;
    };
    return e;
  }
};

// Before each test, registers the program's resources, the English string table and the main
// dialog template, which the views created in the tests draw on.
class MainWindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    mfc::AddStringTable(kEnglish);
    RegisterMainDialogTemplate();
  }
};

// Puts the view into the state shown for an opened box on drive C: three list rows with the first
// selected, K: chosen among three letters, auto-open checked, the Refresh label shown and Open
// disabled. Later tests rely on Open being disabled: the tab-stop count of 10 and the greyed Open
// under a prompt both depend on it.
void fillUnlocked(MainWindowView& view) {
  view.SetListItems({{u"Local Disk [C:]", 2, 1}, {u"USB DISK [E:]", 4, 2}, {u"Dropbox", 26, 4}});
  view.SetListSelection(0);
  view.SetControlText(IDC_TEXT_DRIVE_TITLE, u"Local Disk [C:]");
  view.SetControlText(IDC_TEXT_DRIVE_TYPE2, u"Local Disk");
  view.SetControlText(IDC_TEXT_VDISK_STATUS2, u"Opened [K:]");
  view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2, u"2.00 GB");
  view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, u"1.42 GB");
  view.SetComboItems({u"K:", u"L:", u"M:"});
  view.SetComboSelection(0);
  view.SetCheck(IDC_AUTOMOUNT_CHECK, true);
  view.ShowControl(IDC_TEXT_REFRESH, true);
  view.EnableControl(IDC_OPEN, false);
}

// Create alone leaves the window hidden, and ShowWindow(true) stays without effect until
// SetMayShow(true). Screenshots then record the empty, unlocked and busy states.
TEST_F(MainWindowDisplay, StaysHiddenUntilShownAndPaintsItsStates) {
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  PumpEvents(200);
  EXPECT_FALSE(view.IsWindowVisible());
  view.ShowWindow(true);  // not allowed yet
  PumpEvents(200);
  EXPECT_FALSE(view.IsWindowVisible());

  view.SetMayShow(true);
  view.CenterWindow();
  view.ShowWindow(true);
  PumpEvents(200);
  EXPECT_TRUE(view.IsWindowVisible());
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1000_en_empty").empty());

  fillUnlocked(view);
  EXPECT_EQ(view.GetListSelection(), 0);
  EXPECT_EQ(view.GetComboItemText(1), u"L:");
  EXPECT_TRUE(view.IsChecked(IDC_AUTOMOUNT_CHECK));
  // The list is expected to start at x = 17. Setting its height to 3 * 32 = 96 moves only its
  // bottom, to top + 96. The original height is then restored so the screenshot shows the
  // template's layout.
  ControlRect list = view.GetControlRect(IDC_BOX_LIST);
  EXPECT_EQ(list.left, 17);
  view.SetListHeight(3 * 32);
  EXPECT_EQ(view.GetControlRect(IDC_BOX_LIST).bottom, list.top + 96);
  view.SetListHeight(list.bottom - list.top);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1000_en_unlocked").empty());

  view.ShowControl(IDC_BUSY_ANIMATION, true);
  view.ShowControl(IDC_TEXT_VDISK_BUSY_STATIC, true);
  view.SetControlText(IDC_TEXT_VDISK_BUSY_STATIC, u"Opening Safetybox [K:] ...");
  view.ShowControl(IDC_REMAINTIME_STATIC, true);
  view.SetControlText(IDC_REMAINTIME_STATIC, u"Time Left Of Lock Hint: 0 h 59 min 58 s ");
  // Replaces the rows with CJK names while the busy texts are up, so one screenshot shows both the
  // busy controls and non-Latin list text.
  view.SetListItems({{u"\u672c\u5730\u78c1\u76d8 [C:]", 2, 0}, {u"\u53ef\u79fb\u52a8\u78c1\u76d8 [E:]", 4, 3},
                     {u"\u767e\u5ea6\u7f51\u76d8", 35, 5}});
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1000_en_busy_cjk_items").empty());

  // Visibility is checked right after hiding, with no pumping, before the window is destroyed.
  view.ShowWindow(false);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

// The main window in each language with the texts the shell sets for an
// opened box: photographed, and every text fits its control.
TEST_F(MainWindowDisplay, EveryLanguageFitsAndShowsItsOwnTexts) {
  // Registers the program's strings and makes the template texts follow g_language. The global is
  // saved here and put back after the loop, because the loop switches it for each language.
  RegisterMainProgramStrings();
  TemplateTextsFollowLanguageSetting();
  const DWORD saved = g_language;
  const struct {
    DWORD setting;
    const char* tag;
    const char16_t* drive;
  } languages[] = {{0, "en", u"Local Disk [C:]"}, {1, "zh-Hant", u"本機磁碟 [C:]"}, {2, "zh-Hans", u"本地磁盘 [C:]"}};
  for (const auto& language : languages) {
    g_language = language.setting;
    MainWindowView view;
    Recorder recorder;
    view.SetEvents(recorder.events());
    ASSERT_TRUE(view.Create());
    view.SetMayShow(true);
    view.CenterWindow();
    view.ShowWindow(true);
    view.SetListItems({{language.drive, 2, 1}});
    view.SetListSelection(0);
    view.SetControlText(IDC_TEXT_DRIVE_TITLE, language.drive);
    // The drive type, status and remaining-time texts come from the program's strings in the
    // language under test. The status text is formatted with the letter K, and the time text with
    // 0, 59 and 58.
    view.SetControlText(IDC_TEXT_DRIVE_TYPE2, LoadMainText(3010, language.setting));
    view.SetControlText(IDC_TEXT_VDISK_STATUS2, core::FormatU16(LoadMainText(3018, language.setting).c_str(), u'K'));
    view.SetControlText(IDC_TEXT_VDISK_MAX_SPACE2, u"2.00 GB");
    view.SetControlText(IDC_TEXT_VDISK_FREE_SPACE2, u"1.42 GB");
    view.ShowControl(IDC_REMAINTIME_STATIC, true);
    view.SetControlText(IDC_REMAINTIME_STATIC, core::FormatU16(LoadMainText(3307, language.setting).c_str(), 0, 59, 58));
    view.ShowControl(IDC_TEXT_REFRESH, true);
    PumpEvents(200);
    const std::string name = std::string("1000_") + language.tag + "_unlocked";
    EXPECT_FALSE(SaveScreenshot(view.WxWindow(), name).empty());
    // The Open button must carry text 3104 in the current language, which shows that the template
    // texts followed the setting.
    EXPECT_EQ(view.GetDlgItemText(IDC_OPEN), LoadMainText(3104, language.setting)) << language.tag;
    // ClippedTexts yields one entry per text that does not fit its control. Each entry becomes a
    // separate failure, prefixed with the screenshot name.
    for (const std::string& clip : test::ClippedTexts(view)) ADD_FAILURE() << name << ": " << clip;
    view.DestroyWindow();
  }
  g_language = saved;
}

// Tab and Shift+Tab go through the header buttons, the list, the letter
// choice, the check box and the enabled box commands, never a label.
TEST_F(MainWindowDisplay, TabAndShiftTabWalkItsTabStops) {
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  view.SetMayShow(true);
  view.ShowWindow(true);
  fillUnlocked(view);
  test::ExpectTabWalk(view, "1000");
  // Ten tab stops are shown because the disabled Open button is not one of them.
  EXPECT_EQ(test::ShownTabStops(view).size(), 10u);  // Open is disabled
  view.DestroyWindow();
}

TEST_F(MainWindowDisplay, EnterAndEscDoNotCloseItAndF5Refreshes) {
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  view.SetMayShow(true);
  view.ShowWindow(true);
  fillUnlocked(view);
  // Waits until the list holds the focus, so the simulated keys reach this window and not another
  // one.
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_BOX_LIST)->Window()));
  wxUIActionSimulator input;
  input.Char(WXK_RETURN);
  input.Char(WXK_ESCAPE);
  input.Char(WXK_F5);
  // Pumps events for up to 5000 ms until all three keys have arrived.
  PumpUntil([&] { return recorder.keys.size() >= 3; }, 5000);
  EXPECT_EQ(recorder.keys, (std::vector<ShellKey>{ShellKey::Enter, ShellKey::Escape, ShellKey::F5}));
  EXPECT_EQ(recorder.refreshes, 1);
  EXPECT_TRUE(view.IsWindowVisible());
  EXPECT_TRUE(view.HasWindow());

  // The close box hides through the shell, like the Hide button.
  view.WxWindow()->Close();
  PumpEvents(100);
  EXPECT_TRUE(view.HasWindow());
  EXPECT_EQ(recorder.commands, std::vector<int>{IDC_HIDE});

  // A click on a header button reaches the shell with its number.
  wxWindow* about = view.GetDlgItem(IDC_ABOUT)->Window();
  // Moves the pointer 20 px into the About button and pumps events before clicking, so the click
  // lands on the button. The second command recorded must then be IDC_ABOUT.
  input.MouseMove(about->GetScreenRect().GetPosition() + wxPoint(20, 20));
  PumpEvents(100);
  input.MouseClick();
  PumpUntil([&] { return recorder.commands.size() == 2; }, 5000);
  EXPECT_EQ(recorder.commands.back(), IDC_ABOUT);
  view.DestroyWindow();
}

// Tab shows where the focus is on the flat buttons; the mouse's user sees
// them as drawn, without the cue.
TEST_F(MainWindowDisplay, AFlatButtonShowsTheFocusOnlyWhenTheKeyboardBroughtIt) {
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  view.SetMayShow(true);
  view.ShowWindow(true);
  fillUnlocked(view);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_BOX_LIST)->Window()));
  wxUIActionSimulator input;
  CMyButton* focused = nullptr;
  // Presses Tab up to 12 times, more than the 10 shown tab stops, until a CMyButton has the focus.
  for (int i = 0; i < 12 && focused == nullptr; ++i) {
    input.Char(WXK_TAB);
    PumpEvents(100);
    focused = dynamic_cast<CMyButton*>(wxWindow::FindFocus());
  }
  ASSERT_NE(focused, nullptr) << "Tab reached no button";
  EXPECT_TRUE(focused->ShowsFocusCue());
  // Repaints the button at once so the screenshot shows the focus cue.
  focused->Update();
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "1000_en_keyboard_focus").empty());

  // A click on it: the focus stays, the cue goes.
  input.MouseMove(focused->GetScreenRect().GetPosition() + wxPoint(10, 10));
  PumpEvents(100);
  input.MouseClick();
  // The click counts as handled once a command is recorded. The focus stays on the button, but
  // ShowsFocusCue must now be false.
  PumpUntil([&] { return !recorder.commands.empty(); }, 5000);
  EXPECT_FALSE(focused->ShowsFocusCue());
  view.DestroyWindow();
}

// A header button opens a window that disables the console; the pointer
// leaves meanwhile, unseen by the disabled button, which must not stay lit.
TEST_F(MainWindowDisplay, AHeaderButtonIsNotLeftLitWhenWhatItOpenedCloses) {
  MainWindowView view;
  Recorder recorder;
  MainWindowEvents events = recorder.events();
  // Disables the whole console on each command, as a prompt opened by the button would.
  events.command = [&](int id) {
    recorder.commands.push_back(id);
    view.EnableWindow(false);  // the prompt it opened is up
  };
  view.SetEvents(events);
  ASSERT_TRUE(view.Create());
  view.SetMayShow(true);
  view.ShowWindow(true);
  fillUnlocked(view);
  PumpEvents(200);
  for (int id : {IDC_ABOUT, IDC_OPTIONS}) {
    SCOPED_TRACE(id);
    CMyButton* button = CMyButton::From(view.GetDlgItem(id));
    ASSERT_NE(button, nullptr);
    wxUIActionSimulator input;
    const wxPoint over = button->GetScreenRect().GetPosition() + wxPoint(12, 12);
    // Moves first to a point 4 px away, then onto the button, so the button sees the pointer enter
    // and lights up.
    input.MouseMove(over - wxPoint(4, 4));
    PumpEvents(50);
    input.MouseMove(over);
    ASSERT_TRUE(PumpUntil([&] { return button->State().hover; }, 3000));
    // The command count is taken before the click, so the wait below detects this click and not an
    // earlier one.
    const std::size_t clicks = recorder.commands.size();
    input.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return recorder.commands.size() > clicks; }, 3000));
    // Under the prompt the buttons keep their look: only one disabled by
    // itself (Open) is drawn greyed.
    view.WxWindow()->Refresh();
    PumpEvents(150);
    EXPECT_FALSE(button->State().disabled) << "a prompt over the console greyed its buttons";
    EXPECT_TRUE(CMyButton::From(view.GetDlgItem(IDC_OPEN))->State().disabled);
    // The pointer goes to the prompt, which closes; the console comes back.
    input.MouseMove(view.WxWindow()->GetScreenRect().GetBottomRight() + wxPoint(40, 40));
    PumpEvents(200);
    view.EnableWindow(true);
    PumpEvents(200);
    EXPECT_FALSE(button->State().hover);
    // Back over it, it lights again.
    input.MouseMove(over);
    PumpEvents(50);
    // A second, 2 px move gives the button fresh motion inside it, so it lights up again.
    input.MouseMove(over + wxPoint(2, 2));
    EXPECT_TRUE(PumpUntil([&] { return button->State().hover; }, 3000));
  }
  view.DestroyWindow();
}

TEST_F(MainWindowDisplay, TimersAndThreadsReachTheShellOnTheUiThread) {
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  // A 20 ms timer must tick at least twice. After KillTimer, 100 ms of pumping must add no tick.
  view.SetTimer(TIMER_COUNTDOWN, 20);
  PumpUntil([&] { return recorder.timers.size() >= 2; }, 5000);
  view.KillTimer(TIMER_COUNTDOWN);
  std::size_t ticks = recorder.timers.size();
  EXPECT_GE(ticks, 2u);
  PumpEvents(100);
  EXPECT_EQ(recorder.timers.size(), ticks);

  HWND hwnd = view.GetSafeHwnd();
  // SendMessageW from a worker thread blocks until the UI thread handles the message. Pumping here
  // lets it be dispatched to the message callback, which answers 41 + 1.
  auto answer = std::async(std::launch::async, [hwnd] { return SendMessageW(hwnd, WM_CONSOLE_COMMAND, 3, 41); });
  PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(answer.get(), 42);
  EXPECT_EQ(recorder.messages, std::vector<UINT>{WM_CONSOLE_COMMAND});
  view.DestroyWindow();
}

// A dialog of the tests' own, standing in for About.
constexpr int kAboutKind = 1500;
const mfc::StringEntry kAboutTexts[] = {{64501, "About"}, {64502, "OK"}};

// A second Run of the same kind while the first is open must return kAlreadyOpen without calling
// make. So made stays 1 and only one window labelled About is shown.
TEST_F(MainWindowDisplay, AboutTwiceGivesOneWindow) {
  mfc::AddStringTable(kAboutTexts);
  mfc::RegisterDialogTemplate({64500, 63501, 320, 120, {{IDOK, mfc::ControlKind::DefButton, {216, 76, 88, 28}, 0, 63502}}});
  mfc::DialogSessions sessions;
  std::atomic<int> made{0};
  auto make = [&] {
    ++made;
    return std::make_unique<mfc::Dialog>(64500);
  };
  // Run blocks until the dialog ends, so each session runs on its own thread while this thread
  // pumps events.
  auto first = std::async(std::launch::async, [&] { return sessions.Run(kAboutKind, make); });
  mfc::testing::AnswerGuard guard(first);
  ASSERT_TRUE(PumpUntil([&] { return mfc::testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel() == "About"; }) != nullptr; }));
  auto second = std::async(std::launch::async, [&] { return sessions.Run(kAboutKind, make); });
  PumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(second.get(), mfc::DialogSessions::kAlreadyOpen);
  EXPECT_EQ(made, 1);
  int shown = 0;
  // Counts the shown top-level windows labelled About.
  for (wxWindow* w : wxTopLevelWindows) shown += w->IsShown() && w->GetLabel() == "About";
  EXPECT_EQ(shown, 1);
  // EndAll(IDCANCEL) makes the first Run return IDCANCEL and leaves no session of that kind open.
  sessions.EndAll(IDCANCEL);  // as a lock closes every dialog
  PumpUntil([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(first.get(), IDCANCEL);
  EXPECT_FALSE(sessions.IsOpen(kAboutKind));
}

TEST_F(MainWindowDisplay, WithoutATrayNothingFailsAndTheMenuKeepsItsShape) {
  // The tray needs an owner window. This message window answers 0 to every message and is closed
  // at the end of the test.
  HWND owner = window::CreateMessageWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  TrayView tray(owner);
  TrayIconState state{IDI_TRAY_LOCKED, u"Lockvane 4\n- Dongle is ejected", u"Lockvane 4", u"", false};
  // Add reports whether an icon could be shown, which matches wxTaskBarIcon::IsAvailable. Either
  // way, the later Modify, PopupMenu and repeated Remove calls must not fail.
  bool added = tray.Add(state);  // Xvfb has no notification area
  EXPECT_EQ(added, wxTaskBarIcon::IsAvailable());
  state.icon = IDI_TRAY_UNLOCKED;
  state.balloon = u"Unlocked";
  tray.Modify(state);
  state.hidden = true;
  tray.Modify(state);
  tray.PopupMenu();
  tray.Remove();
  tray.Remove();

  TrayMenu menu;
  // Seven entries, including two separators ({}), with Options disabled by false. With the unmount
  // submenu, the built menu has 8 items: the submenu sits at position 6, and Eject moves to
  // position 7.
  menu.items = {{ID_TRAY_CONSOLE, u"Lockvane Console"}, {ID_TRAY_OPTIONS, u"Options", false}, {},
                {ID_TRAY_ABOUT, u"About"}, {ID_TRAY_CHECK_UPDATE, u"Check for Update"}, {},
                {ID_TRAY_EJECT, u"Eject Dongle safely"}};
  menu.unmountTitle = u"Lock Safetybox";
  menu.unmount = {{ID_TRAY_UNMOUNT_FIRST + 2, u"Safetybox [K:]"}};
  tray.SetMenu(menu);
  std::unique_ptr<wxMenu> built(tray.BuildMenu());
  ASSERT_EQ(built->GetMenuItemCount(), 8u);
  EXPECT_TRUE(built->FindItemByPosition(6)->IsSubMenu());
  EXPECT_EQ(built->FindItemByPosition(6)->GetItemLabelText(), "Lock Safetybox");
  EXPECT_FALSE(built->FindItemByPosition(1)->IsEnabled());
  // CommandOf maps the ids of the built menu back to tray commands, for top-level items and
  // submenu items alike.
  EXPECT_EQ(tray.CommandOf(built->FindItemByPosition(7)->GetId()), ID_TRAY_EJECT);
  EXPECT_EQ(tray.CommandOf(built->FindItemByPosition(6)->GetSubMenu()->FindItemByPosition(0)->GetId()),
            ID_TRAY_UNMOUNT_FIRST + 2);
  window::CloseMessageWindow(owner);
}

TEST_F(MainWindowDisplay, APromptOwnedByTheWindowDisablesItUntilAnswered) {
  // Installs the message box view so prompts appear as windows. The presenter is reset at the end
  // of the test.
  ui::InstallMessageBoxView();
  MainWindowView view;
  Recorder recorder;
  view.SetEvents(recorder.events());
  ASSERT_TRUE(view.Create());
  view.SetMayShow(true);
  view.ShowWindow(true);
  MessageBoxPrompter prompter(view.GetSafeHwnd());
  // The prompt blocks its thread until answered, so it runs on a worker thread while this thread
  // pumps. While the prompt is up, the console must be disabled.
  auto answer = std::async(std::launch::async, [&] {
    return prompter.MessageBox(true, u"Verification failed.", u"Message", MB_ICONERROR | MB_RETRYCANCEL);
  });
  mfc::testing::AnswerGuard guard(answer);
  wxWindow* box = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    box = mfc::testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel() == "Message"; });
    return box != nullptr;
  }));
  EXPECT_FALSE(view.WxWindow()->IsEnabled());
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(box));
  wxUIActionSimulator input;
  // Return picks Retry, the default button, so the answer is IDRETRY and the console is enabled
  // again.
  input.Char(WXK_RETURN);  // Retry is the default
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), IDRETRY);
  EXPECT_TRUE(view.WxWindow()->IsEnabled());
  view.DestroyWindow();
  ui::SetMessageBoxPresenter({});
}

// CutUtf16 limits a text to 127 UTF-16 units. A cut at 127 would split the pair at units 126 and
// 127, so it stops at 126 instead. Plain text is cut to exactly 127 units, and shorter text comes
// back unchanged.
TEST(TrayText, TooltipsAreCutWithoutSplittingASurrogatePair) {
  std::u16string text(126, u'a');
  text += u"\U0001F512";  // a pair at units 126 and 127
  EXPECT_EQ(CutUtf16(text, 127).size(), 126u);
  EXPECT_EQ(CutUtf16(std::u16string(130, u'b'), 127).size(), 127u);
  EXPECT_EQ(CutUtf16(u"short", 127), u"short");
}

}  // namespace
}  // namespace lockvane::mainapp
