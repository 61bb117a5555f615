// The program's dialogs in real windows (xvfb-run): each template built with
// its logic through LogicDialogView, screenshot in English, and the unmount
// workers' question answered by a real dialog while the main thread runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "mainapp/controls/my_button.h"
#include "mainapp/controls/my_static.h"
#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/strings/string_ids.h"

#include "mainapp/dialogs/delete_cloud_prompt_dialog.h"
#include "mainapp/dialogs/key_setup_dialog.h"
#include "mainapp/dialogs/otp_unlock_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/symantec_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/unmount_retry_dialog.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "mainapp/dialogs/templates/otp_unlock_dialog.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/logic_dialog_view.h"
#include "mainapp/views/tests/tab_walk.h"
#include "mainapp/views/tests/text_fit.h"
#include "core/records/pc_settings.h"
#include "core/system/wide_format.h"
#include "testsupport/display_test.h"
#include "platform/mfc/wx_support.h"
#include "platform/prompter/unmount_retry_prompt.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;
using mfc::testing::SaveScreenshot;

// Before each test the program's resources, strings and dialogs are registered, and template texts
// are made to follow the language setting, so whatever g_language holds when a window is built
// decides its texts.
class DialogViews : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    TemplateTextsFollowLanguageSetting();
    RegisterMainProgramDialogs();
  }
};

// One language under test: `setting` is the value written to g_language, and `tag` is the suffix
// used in screenshot names.
struct Language {
  DWORD setting;
  const char* tag;
};
// The three settings the tests loop over. Adding an entry here adds a screenshot and a fit check
// per window in every test that walks this table.
const Language kLanguages[] = {{0, "en"}, {1, "zh-Hant"}, {2, "zh-Hans"}};

// Saves the window as `name` and fails for every text of it that does not
// fit its control in the control's font.
void PhotographAndFit(mfc::Dialog& view, const std::string& name) {
  // SaveScreenshot hands back the saved file's path. An empty path means no picture was written,
  // which counts as a failure for this window.
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), name).empty()) << name;
  // Each clipped text becomes its own failure, so one window can report several texts that do not
  // fit.
  for (const std::string& clip : test::ClippedTexts(view)) ADD_FAILURE() << name << ": " << clip;
}

// Sets the language for a scope and puts the previous one back.
class LanguageScope {
 public:
  // The current g_language is saved before the new one is set. The destructor then puts it back
  // even when an ASSERT leaves the test early.
  explicit LanguageScope(DWORD language) : m_saved(g_language) { g_language = language; }
  ~LanguageScope() { g_language = m_saved; }
  // Copying is deleted so the saved language is restored exactly once, by the one scope that saved
  // it.
  LanguageScope(const LanguageScope&) = delete;
  LanguageScope& operator=(const LanguageScope&) = delete;

 private:
  DWORD m_saved;
};

// The logic objects are made anew on each call, so every window in every language starts from the
// logic's initial state. The unmount prompt gets the letter 'K' and 1, which in the Enter/Esc test
// is the variant with cancel allowed.
std::vector<std::unique_ptr<DialogLogic>> EveryDialog() {
  std::vector<std::unique_ptr<DialogLogic>> dialogs;
  dialogs.push_back(std::make_unique<CPasswordDlg>());
  dialogs.push_back(std::make_unique<COtpUnlockDlg>());
  dialogs.push_back(std::make_unique<CVDiskCreateDlg>());
  dialogs.push_back(std::make_unique<CDeleteCloudSafetyboxPromptDlg>());
  dialogs.push_back(std::make_unique<SymantecDlg>());
  dialogs.push_back(std::make_unique<CUnmountRetryDlg>('K', 1));
  dialogs.push_back(std::make_unique<CWelcomeDlg>(CWelcomeDlg::Owner{}));
  dialogs.push_back(std::make_unique<CLockvane3InitialDlg>());
  return dialogs;
}

// Every dialog in every language: built, photographed, and every text of it
// fits its control in the control's font.
TEST_F(DialogViews, EveryDialogBuildsInEveryLanguageAndItsTextsFit) {
  // g_language is saved by hand here and restored after both loops finish.
  const DWORD saved = g_language;
  for (const Language& language : kLanguages) {
    g_language = language.setting;
    for (auto& logic : EveryDialog()) {
      // The screenshot name joins the template id and the language tag. For example, the password
      // dialog (template 1100) in English becomes "1100_en".
      const std::string name = std::to_string(logic->templateId()) + "_" + language.tag;
      LogicDialogView view(*logic);
      ASSERT_TRUE(view.Create()) << name;
      view.CenterWindow();
      view.ShowWindow(mfc::SW_SHOW);
      // 150 ms of event pumping lets the shown window lay out and paint before it is photographed.
      PumpEvents(150);
      EXPECT_FALSE(SaveScreenshot(view.WxWindow(), name).empty()) << name;
      for (const std::string& clip : test::ClippedTexts(view)) ADD_FAILURE() << name << ": " << clip;
      // The window is destroyed before the next dialog is built, so no two of them are on screen
      // together.
      view.DestroyWindow();
    }
  }
  g_language = saved;
}

// The phone-code prompt after a wrong code, in every language: the line
// under the greyed field says why it waits and for how long (the longest
// wait, two digits), where the tries left stand otherwise, and fits.
TEST_F(DialogViews, ThePhoneCodePromptSaysWhyItWaitsInEveryLanguage) {
  // Any message box raised during this test is answered OK at once instead of blocking. The
  // presenter in place before is put back at the end.
  ui::MessageBoxPresenter previous = ui::SetMessageBoxPresenter([](const ui::MessageBoxRequest&) { return IDOK; });
  for (const Language& language : kLanguages) {
    LanguageScope scope(language.setting);
    const std::string name = "2810_" + std::string(language.tag) + "_waiting";
    COtpUnlockDlg logic;
    // The stub code source fills all five outputs with 123456 and reports success, so the 999999
    // typed below is always a wrong code.
    logic.SetCodeSource([](DWORD* a, DWORD* b, DWORD* c, DWORD* d, DWORD* e) {
      *a = *b = *c = *d = *e = 123456;
      return TRUE;
    });
    logic.SetProtection(1, 6, 20);  // the next failure waits 30 s
    LogicDialogView view(logic);
    ASSERT_TRUE(view.Create()) << name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    view.SetText(IDC_PIN_EDIT, u"999999");
    // OK is sent as a command, like a click. The test then waits up to 5 s for the wait line to
    // appear.
    view.SendCommand(IDOK);
    ASSERT_TRUE(PumpUntil([&] { return view.IsVisible(IDC_PIN_WAIT); }, 5000)) << name;
    // The expected wait text is IDS_PIN_WAIT in this language, formatted with 30 as the seconds.
    EXPECT_EQ(view.GetText(IDC_PIN_WAIT), core::FormatU16(LoadMainText(IDS_PIN_WAIT, language.setting).c_str(), 30));
    EXPECT_FALSE(view.IsVisible(IDC_PIN_TRIES));
    EXPECT_FALSE(view.IsEnabled(IDC_PIN_EDIT));
    PhotographAndFit(view, name);
    view.DestroyWindow();
  }
  ui::SetMessageBoxPresenter(previous);
}

// Changing the setting changes the next window's texts, both those its
// template names and those its logic sets.
TEST_F(DialogViews, ASwitchedLanguageShowsInTheNextWindow) {
  // The language is saved before the loop and restored after it.
  const DWORD saved = g_language;
  const struct {
    DWORD setting;
    const char16_t* caption;
    const char16_t* label;
    const char16_t* ok;
  } cases[] = {{0, u"Master Password verification", u"Password :", u"OK"},
               {1, u"主密碼驗證", u"密碼：", u"確定"},
               {2, u"主密码验证", u"密码：", u"确定"},
               {0, u"Master Password verification", u"Password :", u"OK"}};
  // The last case switches back to setting 0. This checks that a second switch takes effect too,
  // not only the first.
  for (const auto& c : cases) {
    g_language = c.setting;
    CPasswordDlg logic;
    LogicDialogView view(logic);
    ASSERT_TRUE(view.Create());
    EXPECT_EQ(mfc::FromWx(view.WxWindow()->GetTitle()), c.caption) << c.setting;
    std::vector<std::u16string> texts;
    // Only the dialog's direct children are read. Their labels are searched for the expected field
    // label and OK text.
    for (wxWindow* child : view.WxWindow()->GetChildren()) texts.push_back(mfc::FromWx(child->GetLabel()));
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.label), texts.end()) << c.setting;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.ok), texts.end()) << c.setting;
    view.DestroyWindow();
  }
  g_language = saved;
}

// Every dialog is put into a state that shows its optional stops: the password dialog has a hint,
// and the create dialog has one free letter, a cloud entry and ten service states. ExpectTabWalk
// then checks Tab and Shift+Tab over each one.
TEST_F(DialogViews, TabAndShiftTabWalkEveryDialogsTabStops) {
  struct Walk {
    std::unique_ptr<DialogLogic> logic;
    const char* name;
  };
  std::vector<Walk> walks;
  auto password = std::make_unique<CPasswordDlg>();
  password->SetHint(u"pet");
  walks.push_back({std::move(password), "1100"});
  walks.push_back({std::make_unique<COtpUnlockDlg>(), "2810"});
  auto create = std::make_unique<CVDiskCreateDlg>();
  // Only 'K' is marked free among the 26 letters. Every other slot is zeroed first.
  create->SetFreeLetters([](char letters[26]) {
    std::fill(letters, letters + 26, 0);
    letters[0] = 'K';
  });
  create->AddDisk(u"Cloud Safetybox", kCloudItem);
  // The ten service states cycle 0, 1, 2, 0, 1, … so each state appears among the buttons.
  for (int i = 0; i < 10; ++i) create->SetServiceState(i, static_cast<BYTE>(i % 3));
  walks.push_back({std::move(create), "1700"});
  walks.push_back({std::make_unique<CDeleteCloudSafetyboxPromptDlg>(), "2890"});
  walks.push_back({std::make_unique<SymantecDlg>(), "237"});
  walks.push_back({std::make_unique<CUnmountRetryDlg>('K', 1), "1400"});
  walks.push_back({std::make_unique<CWelcomeDlg>(CWelcomeDlg::Owner{}), "196"});
  walks.push_back({std::make_unique<CLockvane3InitialDlg>(), "2000"});
  for (Walk& walk : walks) {
    LogicDialogView view(*walk.logic);
    ASSERT_TRUE(view.Create()) << walk.name;
    view.CenterWindow();
    view.ShowWindow(mfc::SW_SHOW);
    test::ExpectTabWalk(view, walk.name);
    // Only the create dialog gets the extra count check on its shown tab stops.
    if (std::string(walk.name) == "1700") {
      EXPECT_GE(test::ShownTabStops(view).size(), 10u);  // the cloud form's buttons are stops too
    }
    view.DestroyWindow();
  }
}

// Enter and Esc as each dialog has them, pressed in a real window that runs
// as a worker's dialog session and starts on its first tab stop.
TEST_F(DialogViews, EnterAndEscDoWhatEachDialogSays) {
  // The result marker kStays means no result is expected because the key leaves the window open.
  // It is 0, so it differs from IDOK, IDCANCEL and IDABORT.
  constexpr int kStays = 0;
  // The cloud form has no free letter and only the cloud entry. Per the case name below, this
  // leaves its OK disabled, so Enter stays in the window.
  auto cloudForm = [] {
    auto create = std::make_unique<CVDiskCreateDlg>();
    create->SetFreeLetters([](char letters[26]) { std::fill(letters, letters + 26, 0); });
    create->AddDisk(u"Cloud Safetybox", kCloudItem);
    return create;
  };
  // The local form lists a local disk entry instead. Enter there is expected to end the dialog
  // with IDOK.
  auto localForm = [] {
    auto create = std::make_unique<CVDiskCreateDlg>();
    create->SetFreeLetters([](char letters[26]) { std::fill(letters, letters + 26, 0); });
    create->AddDisk(u"Disk [D:]", 3);
    return create;
  };
  struct Case {
    const char* name;
    std::unique_ptr<DialogLogic> logic;
    int key;
    int result;  // kStays: the window is still open
  };
  std::vector<Case> cases;
  cases.push_back({"2890 Enter answers No", std::make_unique<CDeleteCloudSafetyboxPromptDlg>(), WXK_RETURN, IDCANCEL});
  cases.push_back({"2890 Esc", std::make_unique<CDeleteCloudSafetyboxPromptDlg>(), WXK_ESCAPE, IDCANCEL});
  cases.push_back({"1700 cloud form: Enter, OK is disabled", cloudForm(), WXK_RETURN, kStays});
  cases.push_back({"1700 cloud form: Esc", cloudForm(), WXK_ESCAPE, IDCANCEL});
  cases.push_back({"1700 local form: Enter", localForm(), WXK_RETURN, IDOK});
  cases.push_back({"1100 Esc", std::make_unique<CPasswordDlg>(), WXK_ESCAPE, IDCANCEL});
  cases.push_back({"2810 Esc", std::make_unique<COtpUnlockDlg>(), WXK_ESCAPE, IDCANCEL});
  cases.push_back({"2000 Esc", std::make_unique<CLockvane3InitialDlg>(), WXK_ESCAPE, IDCANCEL});
  cases.push_back({"1400 Esc without cancel allowed", std::make_unique<CUnmountRetryDlg>('K', 0), WXK_ESCAPE, kStays});
  cases.push_back({"196 Enter", std::make_unique<CWelcomeDlg>(CWelcomeDlg::Owner{}), WXK_RETURN, kStays});
  cases.push_back({"196 Esc", std::make_unique<CWelcomeDlg>(CWelcomeDlg::Owner{}), WXK_ESCAPE, kStays});
  // The runner shows a dialog as a modal session. Each case runs it on a std::async thread, as a
  // worker would, while the main thread pumps events and presses keys.
  ModalRunner run = MakeModalRunner();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = std::async(std::launch::async, [&] { return run(*c.logic, {}); });
    mfc::Dialog* dialog = nullptr;
    // This polls until a shown top-level window belongs to an mfc::Dialog, and keeps that dialog
    // for the checks below.
    ASSERT_TRUE(PumpUntil([&] {
      wxWindow* w = mfc::testing::FindShownTopLevel([](wxWindow* top) { return mfc::Dialog::FromWindow(top) != nullptr; });
      dialog = w != nullptr ? mfc::Dialog::FromWindow(w) : nullptr;
      return dialog != nullptr;
    }));
    // A loaded machine can take seconds to hand a new window the focus.
    ASSERT_TRUE(mfc::testing::WaitForFocusIn(dialog->WxWindow(), nullptr, 20000));
    PumpEvents(700);  // past the prompts' bring-to-front timers
    // A dialog with no shown tab stop fails here. Otherwise its first stop must hold the focus
    // when it opens.
    const auto stops = test::ShownTabStops(*dialog);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(test::FocusedId(*dialog), stops.front());
    wxUIActionSimulator input;
    input.Char(c.key);
    // This polls for up to 1 s whether the worker's session has ended. wait_for with zero seconds
    // only checks and never blocks.
    const bool ended =
        PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 1000);
    if (c.result == kStays) {
      EXPECT_FALSE(ended);
      // A window that must stay open is ended with IDABORT, a result no key here produces. The
      // answer then shows that the session was still running until this call.
      dialog->EndDialog(IDABORT);  // end it the way the program would
      ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
      EXPECT_EQ(answer.get(), IDABORT);
    } else {
      ASSERT_TRUE(ended);
      EXPECT_EQ(answer.get(), c.result);
    }
  }
}

// The key's set-up as a person does it: the password, Tab, the password
// again, Enter. The window runs as a dialog session of a worker thread.
TEST_F(DialogViews, TheKeysSetUpTakesPasswordTabPasswordEnter) {
  // These record what the stubbed services were asked: the password written, and whether binding
  // and the welcome happened.
  std::string written;
  bool bound = false;
  bool welcomed = false;
  KeySetupServices services;
  services.readTokenRecord = [](PendlinkContext*, BYTE*) { return 1; };  // factory state: all zero
  // The password the dialog writes is copied out, and success is reported.
  services.setFirstKeyPassword = [&](PendlinkContext*, const char* password, const char16_t*) {
    written = password;
    return 1;
  };
  // Binding records that it ran and returns 0.
  services.bindTokenToPc = [&](const TokenRecord*) -> DWORD {
    bound = true;
    return 0;
  };
  services.programFolder = [] { return std::u16string(u"C:\\Lockvane\\"); };
  // Creating the program folder reports EEXIST, as if the folder were already there.
  services.createFolder = [](const std::u16string&) { return EEXIST; };
  services.writeBackup = [](const char16_t*, PendlinkContext*, std::u16string*) { return 1; };
  services.showWelcome = [&] { welcomed = true; };
  CLockvane3InitialDlg logic(services);
  // The token is read through the stub above. fresh() must be true before the window opens, so
  // this is the first-time set-up.
  logic.LoadKeyToken(nullptr);
  ASSERT_TRUE(logic.fresh());
  ModalRunner run = MakeModalRunner();
  auto answer = std::async(std::launch::async, [&] { return run(logic, {}); });
  mfc::testing::AnswerGuard guard(answer);
  wxWindow* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    // The set-up window is found by its caption among the shown top-level windows.
    window = mfc::testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel() == "Lockvane Password"; });
    return window != nullptr;
  }));
  wxWindow* password = window->FindWindow(IDC_SETUP_PASSWORD);
  ASSERT_NE(password, nullptr);
  // The window opens on the password; its bring-to-front timer puts the
  // focus there once more after 500 ms, so type after that.
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window));
  // The test waits up to 2 s for the password field itself to hold the focus, then 700 ms more so
  // the 500 ms timer has already fired.
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == password; }, 2000));
  PumpEvents(700);
  wxUIActionSimulator input;
  input.Text("vane2024");
  input.Char(WXK_TAB);
  auto* confirm = dynamic_cast<wxTextCtrl*>(window->FindWindow(IDC_SETUP_CONFIRM));
  ASSERT_NE(confirm, nullptr);
  // A loaded X server moves the focus late: wait for it, not a fixed time.
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == confirm; }, 3000));
  input.Text("vane2024");
  // The result is not asserted here. The check just below decides whether to press Enter or
  // cancel.
  PumpUntil([&] { return confirm->GetValue() == "vane2024"; }, 3000);
  EXPECT_FALSE(SaveScreenshot(window, "2000_en_typed").empty());
  if (confirm->GetValue() != "vane2024") {
    // Enter would ask "Incorrect password!" in a nested loop; end with Cancel.
    ADD_FAILURE() << "the confirmation holds \"" << confirm->GetValue() << "\"";
    // The Cancel click is dispatched synchronously through the window's event handler, ending the
    // session without a nested message loop.
    wxCommandEvent click(wxEVT_BUTTON, IDCANCEL);
    window->GetEventHandler()->ProcessEvent(click);
    return;
  }
  input.Char(WXK_RETURN);
  // Enter ends the worker's session. Only then are the written password, the binding and the
  // welcome checked.
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), IDOK);
  EXPECT_EQ(written, "vane2024");
  EXPECT_TRUE(bound);
  EXPECT_TRUE(welcomed);
}

// The welcome window: no caption or frame, dragged by any point of its
// picture; Enter and Esc leave it open, Space on "Start use" ends it. Its
// texts keep their size and style in the face closest to the one asked for.
TEST_F(DialogViews, TheWelcomeWindowIsAFramelessPopupDraggedByItsPicture) {
  // `shown` counts calls to the Owner's first callback, which "Start use" triggers.
  int shown = 0;
  CWelcomeDlg logic(CWelcomeDlg::Owner{[&] { ++shown; }, {}});
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  // The window is placed at a known spot and size so the client size and the drag target below can
  // be predicted.
  view.MoveWindow(120, 80, 480, 320);
  view.ShowWindow(mfc::SW_SHOW);
  wxWindow* window = view.WxWindow();
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window));
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window->GetHandle())));
  // A client size equal to the whole 480×320 means no caption or border takes any of it.
  EXPECT_EQ(window->GetClientSize(), wxSize(480, 320));
  EXPECT_FALSE(SaveScreenshot(window, "196_en").empty());

  const struct {
    int id;
    int points;
    bool italic;
    bool underlined;
  } looks[] = {{IDC_WELCOME_TITLE, 14, true, false}, {IDC_WELCOME_BLURB, 11, false, false},
               {IDC_WELCOME_GET_APP, 10, false, true}};
  // The expected face is the one closest to IDS_WELCOME_FONT (English text), applied to the
  // window's own font. Every text below must carry that face.
  const wxString closest = mfc::WithClosestFace(window->GetFont(), mfc::ToWx(LoadMainText(IDS_WELCOME_FONT, 0))).GetFaceName();
  for (const auto& look : looks) {
    wxFont font = view.GetDlgItem(look.id)->Window()->GetFont();
    ASSERT_TRUE(font.IsOk()) << look.id;
    EXPECT_EQ(font.GetPointSize(), look.points) << look.id;
    EXPECT_EQ(font.GetStyle() == wxFONTSTYLE_ITALIC, look.italic) << look.id;
    EXPECT_EQ(font.GetUnderlined(), look.underlined) << look.id;
    EXPECT_EQ(font.GetFaceName(), closest) << look.id;
  }

  wxUIActionSimulator input;
  const wxPoint before = window->GetScreenPosition();
  // The grip point at 400,240 lies inside the 480×320 window on bare picture.
  const wxPoint grip = before + wxPoint(400, 240);  // bare picture, right of the link
  input.MouseMove(grip);
  PumpEvents(100);
  input.MouseDown();
  PumpEvents(100);
  // Four moves of (-15, 10) each add up to (-60, 40). The window must land exactly that far from
  // where it started.
  for (int step = 1; step <= 4; ++step) {
    input.MouseMove(grip + wxPoint(-15 * step, 10 * step));
    PumpEvents(60);
  }
  input.MouseUp();
  EXPECT_TRUE(PumpUntil([&] { return window->GetScreenPosition() == before + wxPoint(-60, 40); }, 2000));

  // The focus must be on "Start use" before the keys, so that Space later acts on it.
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window, view.GetDlgItem(IDC_WELCOME_START)->Window()));
  input.Char(WXK_RETURN);
  input.Char(WXK_ESCAPE);
  PumpEvents(200);
  EXPECT_TRUE(view.IsWindowVisible());
  EXPECT_EQ(shown, 0);
  // Space activates the focused "Start use". The callback runs once and the window hides.
  input.Char(' ');
  EXPECT_TRUE(PumpUntil([&] { return shown == 1; }, 2000));
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

// This reads one pixel's red, green and blue at the given point as a wxColour.
wxColour PixelAt(const wxImage& image, wxPoint at) {
  return wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y));
}

// Owner-drawn hover looks, read off the screen: the create dialog's service
// buttons light up without a raised frame; the hint buttons' hover
// background is the button face lightened by 20.
TEST_F(DialogViews, ServiceButtonsHoverWithoutAFrameAndHintButtonsLighten) {
  wxUIActionSimulator input;
  // The hover helper puts the pointer at the button's horizontal middle, 6 px below its top. It
  // waits up to 3 s for the button's hover state, then reloads the saved PNG as an image. A
  // missing button yields an empty image, which the caller's ASSERT stops on.
  auto hover = [&](LogicDialogView& view, int id, const std::string& shot) {
    auto* button = CMyButton::From(view.GetDlgItem(id));
    EXPECT_TRUE(button != nullptr);
    if (button == nullptr) return wxImage();
    input.MouseMove(button->GetScreenRect().GetTopLeft() + wxPoint(button->GetSize().x / 2, 6));
    EXPECT_TRUE(PumpUntil([&] { return button->State().hover; }, 3000)) << shot;
    return wxImage(wxString::FromUTF8(SaveScreenshot(view.WxWindow(), shot)), wxBITMAP_TYPE_PNG);
  };

  CVDiskCreateDlg create;
  create.SetFreeLetters([](char letters[26]) { std::fill(letters, letters + 26, 0); });
  create.AddDisk(u"Cloud Safetybox", kCloudItem);
  // All ten services get state 1.
  for (int i = 0; i < 10; ++i) create.SetServiceState(i, 1);
  {
    LogicDialogView view(create);
    ASSERT_TRUE(view.Create());
    view.ShowWindow(mfc::SW_SHOW);
    ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow()));
    // This is the second cloud service button.
    const int id = IDC_CREATE_CLOUD_FIRST + 1;
    wxImage shot = hover(view, id, "1700_en_hover");
    ASSERT_TRUE(shot.IsOk());
    const wxRect r = view.GetDlgItem(id)->Window()->GetRect();
    // The edges match the inside: no highlight on the left and top, no
    // shadow on the right and bottom.
    const wxPoint middleLeft(r.x, r.y + r.height - 4), middleRight(r.GetRight(), r.y + r.height - 4);
    EXPECT_EQ(PixelAt(shot, middleLeft), PixelAt(shot, middleLeft + wxPoint(3, 0)));
    EXPECT_EQ(PixelAt(shot, middleRight), PixelAt(shot, middleRight - wxPoint(3, 0)));
    EXPECT_EQ(PixelAt(shot, {r.x + 4, r.y}), PixelAt(shot, {r.x + 4, r.y + 2}));
    EXPECT_EQ(PixelAt(shot, {r.x + 4, r.GetBottom()}), PixelAt(shot, {r.x + 4, r.GetBottom() - 2}));
    view.DestroyWindow();
  }

  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  // The expected hover colour is the system button face lightened by 20, converted to a COLORREF
  // first.
  const COLORREF lit = LightenColor(RGB(face.Red(), face.Green(), face.Blue()), 20);
  CPasswordDlg password;
  password.SetHint(u"pet");
  {
    LogicDialogView view(password);
    ASSERT_TRUE(view.Create());
    view.ShowWindow(mfc::SW_SHOW);
    ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow()));
    wxImage shot = hover(view, IDC_HINT_BUTTON, "1100_en_hint_hover");
    ASSERT_TRUE(shot.IsOk());
    const wxRect r = view.GetDlgItem(IDC_HINT_BUTTON)->Window()->GetRect();
    // The sample is 2 px in from the hint button's left edge, at its vertical middle.
    EXPECT_EQ(PixelAt(shot, {r.x + 2, r.y + r.height / 2}), ToWxColour(lit));
    view.DestroyWindow();
  }
}

TEST_F(DialogViews, AWorkersUnmountQuestionShowsTheRealDialogWhileTheMainThreadRuns) {
  // With this view installed, AskUnmountRetry shows the real dialog. The presenter is cleared
  // again at the end.
  InstallUnmountRetryView();
  auto answer = std::async(std::launch::async, [] {
    prompter::UnmountRetryQuestion question;
    question.letter = 'K';
    // allowCancel 0: the checks below show that neither Esc nor the close box ends this question.
    question.allowCancel = 0;
    return prompter::AskUnmountRetry(question);
  });
  mfc::testing::AnswerGuard guard(answer);
  wxWindow* window = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    window = mfc::testing::FindShownTopLevel([](wxWindow* w) { return w->GetLabel().Contains("[K:]"); });
    return window != nullptr;
  }));
  EXPECT_EQ(window->GetLabel(), "Safetybox [K:] is failed to be locked.");
  // Without cancel allowed, Esc and the close box leave it open.
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window));
  wxUIActionSimulator input;
  input.Char(WXK_ESCAPE);
  window->Close();
  PumpEvents(200);
  // A timeout status means the worker is still waiting for its answer.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(window->IsShown());
  // Enter does nothing either, even with the focus on Retry.
  wxWindow* retry = window->FindWindow(IDC_UNMOUNT_RETRY);
  ASSERT_NE(retry, nullptr);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(window, retry));
  input.Char(WXK_RETURN);
  PumpEvents(200);
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(window->IsShown());

  wxWindow* force = window->FindWindow(IDC_UNMOUNT_FORCE);
  ASSERT_NE(force, nullptr);
  // The pointer moves 12,10 px into the force button and clicks.
  input.MouseMove(force->GetScreenRect().GetPosition() + wxPoint(12, 10));
  PumpEvents(100);
  input.MouseClick();
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto result = answer.get();
  // The answer carries both the dialog result and the force flag. The force button yields IDOK
  // with force 1.
  EXPECT_EQ(result.result, IDOK);
  EXPECT_EQ(result.force, 1);
  prompter::SetUnmountRetryPresenter({});
}

}  // namespace
}  // namespace lockvane::mainapp

#include "mainapp/dialogs/about_dialogs.h"
#include "mainapp/dialogs/notify_message_dialog.h"
#include "mainapp/dialogs/tip_dialogs.h"

namespace lockvane::mainapp {
namespace {

// The pop-ups, About and the phone app's window, each shown the way the
// program shows it, in every language: every control built, photographed,
// and every text fits.
TEST_F(DialogViews, ThePopUpsAboutAndThePhoneAppWindowBuildWithEveryControlInEveryLanguage) {
  // Each language gets its own scope, so g_language is back to its old value after every
  // iteration.
  for (const Language& language : kLanguages) {
    LanguageScope scope(language.setting);
    const std::string tag = language.tag;
    struct Shot {
      std::unique_ptr<DialogLogic> logic;
      std::string name;
    };
    std::vector<Shot> shots;
    auto about = std::make_unique<CAboutDlg>(OpenWebPage{});
    // The About window is given key information so its key lines are filled in for the picture and
    // the fit check.
    about->SetAboutDialogKeyInfo("QM0123456789AB", "QM0000000001CD", 2);
    shots.push_back({std::move(about), "1500_" + tag});
    shots.push_back({std::make_unique<CGetLockvaneAppDlg>(OpenWebPage{}), "2820_" + tag});
    shots.push_back({std::make_unique<CTipDlg>(TipKind::Initial), "1900_" + tag});
    shots.push_back({std::make_unique<CTipDlg>(TipKind::TemporaryUnlock), "2100_" + tag});
    shots.push_back({std::make_unique<CTipDlg>(TipKind::Removable), "2800_" + tag});
    for (Shot& shot : shots) {
      LogicDialogView view(*shot.logic);
      ASSERT_TRUE(view.Create()) << shot.name;
      const mfc::DialogTemplate* spec = view.Template();
      for (const auto& c : spec->controls) {
        // Controls with id 0xFFFF are not looked up. Every other control the template names must
        // exist in the built window.
        if (c.id != 0xFFFF) {
          EXPECT_NE(view.GetDlgItem(c.id), nullptr) << shot.name << " " << c.id;
        }
      }
      view.CenterWindow();
      view.ShowWindow(mfc::SW_SHOW);
      PumpEvents(400);  // the phone app's QR codes come after 200 ms
      PhotographAndFit(view, shot.name);
      view.DestroyWindow();
    }
  }
}

TEST_F(DialogViews, TheNotificationPopUpShowsBesideTheTaskbarAndPages) {
  // The notification window is created but not shown by the test. The first AddMessage shows it.
  CNotifyMessageDlg logic;
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  logic.AddMessage(u"Safetybox [K:] is locked successfully.");
  PumpEvents(100);
  EXPECT_TRUE(view.IsWindowVisible());
  mfc::ScreenRect display, work;
  view.GetDisplayAreas(&display, &work);
  const mfc::Rect at = view.GetWindowRect();
  // Its bottom-right corner sits 5 px inside the work area's right and bottom edges.
  EXPECT_EQ(at.x + at.width, work.right - 5);
  EXPECT_EQ(at.y + at.height, work.bottom - 5);
  logic.AddMessage(u"The Safetybox [L:] is created and opened successfully.");
  PumpEvents(300);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2300_en_short").empty());
  // After a second message, the previous command pages back to the older one before the next
  // picture.
  view.SendCommand(IDC_NOTIFY_PREVIOUS);
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2300_en_short_paged").empty());
  view.SendCommand(IDC_NOTIFY_CLOSE);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

// The pop-up that comes up while the person types in another window (the
// unlock's "Unlocked" after the password's Enter) shows no focus cue on its
// close button: it took the focus as it came up, not by the keyboard. The
// cue framed the button with dots.
TEST_F(DialogViews, ThePopUpAfterKeysTypedElsewhereShowsNoFocusCue) {
  // A password window is typed into first, so a key press has just happened in another window when
  // the pop-up comes up.
  CPasswordDlg password;
  LogicDialogView typing(password);
  ASSERT_TRUE(typing.Create());
  typing.CenterWindow();
  typing.ShowWindow(mfc::SW_SHOW);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(typing.WxWindow(), typing.GetDlgItem(IDC_PASSWORD_EDIT)->Window()));
  wxUIActionSimulator input;
  input.Char('x');
  // The typed character must reach the field before the pop-up is created.
  ASSERT_TRUE(PumpUntil([&] { return !typing.GetText(IDC_PASSWORD_EDIT).empty(); }, 5000));

  CNotifyMessageDlg logic;
  LogicDialogView view(logic);
  ASSERT_TRUE(view.Create());
  logic.AddMessage(u"Unlocked");
  // Activated as a window manager does a window that comes up: its first
  // control takes the focus.
  auto* close = CMyButton::From(view.GetDlgItem(IDC_NOTIFY_CLOSE));
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), close));
  // The close button does hold the focus. The check that follows shows it still draws no focus
  // cue.
  ASSERT_TRUE(PumpUntil([&] { return close->State().focused; }, 5000));
  EXPECT_FALSE(close->ShowsFocusCue());
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2300_en_after_typing").empty());
  view.SendCommand(IDC_NOTIFY_CLOSE);
  view.DestroyWindow();
  typing.DestroyWindow();
}

// The pop-up with the report handler's longest texts in every language: the
// newest (where a user-defined cloud box with the longest name opened) and,
// paged back, a lock that failed; each also with the pointer on a button.
// The buttons are bare icons over the pop-up's colour, under the pointer
// too: they had a grey face, and a frame under the pointer.
TEST_F(DialogViews, TheNotificationPopUpHoldsTheLongestReportsInEveryLanguage) {
  wxUIActionSimulator input;
  // kNotifyBackground is read as a COLORREF: red in the lowest byte, then green, then blue.
  const wxColour back(kNotifyBackground & 0xFF, (kNotifyBackground >> 8) & 0xFF, (kNotifyBackground >> 16) & 0xFF);
  // The photograph's pixels at the corners of each button shown, where
  // neither icon reaches: the pop-up's colour.
  auto bare = [&](LogicDialogView& view, const std::string& shot) {
    const wxImage image(SaveScreenshot(view.WxWindow(), shot), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk()) << shot;
    for (int id : {IDC_NOTIFY_CLOSE, IDC_NOTIFY_PREVIOUS, IDC_NOTIFY_NEXT}) {
      wxWindow* button = view.GetDlgItem(id)->Window();
      // Hidden buttons are skipped. Each shown one must have the pop-up's colour at all four
      // corners.
      if (!button->IsShown()) continue;
      const wxRect r = button->GetRect();
      for (const wxPoint& p : {r.GetTopLeft(), r.GetTopRight(), r.GetBottomLeft(), r.GetBottomRight()}) {
        const wxColour seen(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
        EXPECT_EQ(seen, back) << shot << ": button " << id << " at " << p.x << "," << p.y << " is "
                              << seen.GetAsString(wxC2S_CSS_SYNTAX);
      }
    }
  };
  // This hover helper puts the pointer at the button's centre and waits up to 5 s for its hover
  // state.
  auto hover = [&](LogicDialogView& view, int id) {
    auto* button = CMyButton::From(view.GetDlgItem(id));
    ASSERT_NE(button, nullptr);
    input.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
    EXPECT_TRUE(PumpUntil([&] { return button->State().hover; }, 5000)) << id;
  };
  for (const Language& language : kLanguages) {
    const std::string tag = language.tag;
    CNotifyMessageDlg logic;
    LogicDialogView view(logic);
    ASSERT_TRUE(view.Create());
    logic.AddMessage(core::FormatU16(LoadMainText(3029, language.setting).c_str(), u'K', u'K'));
    constexpr char16_t kLongestName[] = u"FamilyPhotosAndDocumentsOf2026AB";  // a user's box: 32 letters
    // The second message uses the 32-letter name twice. Two messages make paging possible, and
    // 1300 ms lets the fade-in finish before the first picture.
    logic.AddMessage(core::FormatU16(LoadMainText(3230, language.setting).c_str(), kLongestName, u'L', kLongestName));
    PumpEvents(1300);  // faded in
    PhotographAndFit(view, "2300_" + tag);
    bare(view, "2300_" + tag);
    hover(view, IDC_NOTIFY_CLOSE);
    bare(view, "2300_" + tag + "_hover");
    // The previous command pages to the older message. Hovering the next button there checks the
    // other arrow.
    view.SendCommand(IDC_NOTIFY_PREVIOUS);
    PumpEvents(100);
    PhotographAndFit(view, "2300_" + tag + "_paged");
    hover(view, IDC_NOTIFY_NEXT);
    bare(view, "2300_" + tag + "_paged_hover");
    view.SendCommand(IDC_NOTIFY_CLOSE);
    view.DestroyWindow();
  }
}

}  // namespace
}  // namespace lockvane::mainapp

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "mainapp/dialogs/check_update_dialog.h"
#include "mainapp/dialogs/cloud_folder_dialogs.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "platform/inet/tests/local_http_server.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

// Fixed folder services for the browser: two user folders, three drives, and subfolders for only
// the few paths listed, all others empty. `exists` is true only for C:\Users, the start folder
// used below.
FolderBrowserServices sampleFolders() {
  FolderBrowserServices s;
  s.userFolders = [](std::u16string* desktop, std::u16string* documents) {
    *desktop = u"/home/anna/Desktop";
    *documents = u"/home/anna/Documents";
    return true;
  };
  s.drives = [] { return std::vector<std::pair<char, unsigned>>{{'C', 3}, {'D', 5}, {'E', 2}}; };
  s.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    if (folder == u"C:") *names = {u"Program Files", u"Users", u"Windows"};
    else if (folder == u"C:\\Users") *names = {u"anna", u"Public"};
    else if (folder == u"/home/anna/Desktop") *names = {u"Projects"};
    else names->clear();
    return true;
  };
  s.exists = [](const std::u16string& folder) { return folder == u"C:\\Users"; };
  return s;
}

// The folder browser as the user-defined box opens it, the choice among
// sync folders and the user-defined box's window, in every language.
TEST_F(DialogViews, TheFolderBrowserAndTheCloudFolderWindowsBuildInEveryLanguage) {
  for (const Language& language : kLanguages) {
    LanguageScope scope(language.setting);
    const std::string tag = language.tag;
    {
      CFolderBrowserDlg browser(sampleFolders());
      const std::u16string title = LoadMainText(IDS_FOLDERS, language.setting);
      const std::u16string prompt = LoadMainText(IDS_SELECT_SYNC_FOLDER, language.setting);
      browser.SetTitle(title);
      browser.SetPrompt(prompt);
      browser.SetStartFolder(u"C:\\Users");
      LogicDialogView view(browser);
      ASSERT_TRUE(view.Create());
      view.CenterWindow();
      view.ShowWindow(mfc::SW_SHOW);
      PumpEvents(200);
      PhotographAndFit(view, "1800_" + tag);
      // Picking an item fills the path; OK hands it back.
      mfc::Control* tree = view.GetDlgItem(IDC_FOLDER_TREE);
      // `c` is the third top-level tree item. `users` is the second child under it, and selecting
      // it must put C:\Users into the path field.
      const auto c = tree->GetTreeNextSibling(tree->GetTreeNextSibling(tree->GetTreeChild(0)));
      const auto users = tree->GetTreeNextSibling(tree->GetTreeChild(c));
      tree->SelectTreeItem(users);
      PumpEvents(100);
      EXPECT_EQ(view.GetDlgItemText(IDC_FOLDER_PATH), u"C:\\Users");
      PhotographAndFit(view, "1800_" + tag + "_selected");
      view.DestroyWindow();
    }
    {
      CSelectSyncFolderPathDlg choice([](const std::u16string&) { return true; });
      // The folder list is separated by '|' and ends with one.
      choice.SetFolderList(u"D:\\360Cloud\\Work|D:\\360Cloud\\Family|");
      LogicDialogView view(choice);
      ASSERT_TRUE(view.Create());
      view.CenterWindow();
      view.ShowWindow(mfc::SW_SHOW);
      PumpEvents(150);
      PhotographAndFit(view, "1830_" + tag);
      view.DestroyWindow();
    }
    // Both kinds are built. The second kind's picture gets an extra suffix in its name.
    for (int kind : {CLOUD_KIND_CUSTOM, CLOUD_KIND_BAIDU}) {
      CSetUserDefineCloudSafetyboxDlg own;
      own.SetKind(kind);
      LogicDialogView view(own);
      ASSERT_TRUE(view.Create());
      view.CenterWindow();
      view.ShowWindow(mfc::SW_SHOW);
      PumpEvents(150);
      PhotographAndFit(view, "1810_" + tag + (kind == CLOUD_KIND_BAIDU ? "_baidu" : ""));
      view.DestroyWindow();
    }
  }
}

TEST_F(DialogViews, UserDefinedBoxTabOrderFollowsTheTemplateAndEscCancels) {
  CSetUserDefineCloudSafetyboxDlg own;
  LogicDialogView view(own);
  ASSERT_TRUE(view.Create());
  view.CenterWindow();
  view.ShowWindow(mfc::SW_SHOW);
  // The name field must hold the focus at first. Each Tab then must move it to the next id in
  // `order`, each within 2 s.
  wxWindow* name = view.GetDlgItem(IDC_USER_CLOUD_NAME)->Window();
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), name));
  wxUIActionSimulator input;
  const int order[] = {IDC_USER_CLOUD_FOLDER, IDC_USER_CLOUD_BROWSE, IDOK, IDCANCEL};
  for (int id : order) {
    input.Char(WXK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == view.GetDlgItem(id)->Window(); }, 2000))
        << id << " focus: " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : -1);
  }
  // Esc hides the window.
  input.Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([&] { return !view.IsWindowVisible(); }, 2000));
  view.DestroyWindow();
}

// The whole check against a local server with "nobody" at the console: the
// window offers the setup, and the file lands in nobody's folder, owned by
// nobody.
TEST_F(DialogViews, TheUpdateWindowRunsToTheEndAndTheFileLandsInTheUsersFolder) {
  // Saving a file as another user needs root, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
  lockvane::testing::TempMachine machine;
  // The console user is named "nobody". The temporary machine folder is opened to others with
  // 0755, and the drop folder is given uid and gid 65534, which the saved file must carry too.
  std::ofstream(machine.path() / "console_user") << "nobody\n";
  chmod(machine.folder().c_str(), 0755);
  const std::string downloads = machine.makeFolder("drop");
  ASSERT_EQ(chown(downloads.c_str(), 65534, 65534), 0);
  // The local server serves a 200000-byte setup file and a version file whose download path points
  // back at this same server.
  lockvane::testing::LocalHttpServer server(std::map<std::string, std::string>{
      {"/files/lockvane4/Setup.exe", lockvane::testing::LocalHttpServer::ok(std::string(200000, 's'))}});
  server.SetResponse("/version.ini", lockvane::testing::LocalHttpServer::ok(
                                         "[Brantel]\nMajorVersion=4\nMinorVersion=2\nBuildVersion=15.1\nDownloadPath=" +
                                         server.url("/files/") +
                                         "\nEntry=lockvane4\nSetupFile=Setup.exe\nUpdateVersion=4.2.14.909\n"
                                         "UpdateFile=Update.exe\n"));
  UpdateServices services = UpdateServices::Defaults();
  services.installedVersion = [](std::string* v) {
    *v = "4.2.14.909";
    return true;
  };
  services.versionFileUrl = server.url("/version.ini");
  const std::string privateRoot = machine.makeFolder("private");
  // Each private folder is a fresh mkdtemp directory under privateRoot, or an empty string if
  // mkdtemp fails. privateRoot must be empty again once the download is done.
  services.makePrivateFolder = [privateRoot] {
    std::string pattern = privateRoot + "/u-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  };
  // The folder chooser always answers with the drop folder, widened byte by byte to char16_t.
  services.chooseFolder = [&](const std::u16string&, const std::u16string&, std::u16string* folder) {
    *folder = std::u16string(downloads.begin(), downloads.end());
    return true;
  };
  // The threads wait for the checking state's picture to be taken.
  auto checkingShown = std::make_shared<std::atomic<bool>>(false);
  services.startThread = [checkingShown](std::function<void()> work) {
    std::thread([checkingShown, work = std::move(work)] {
      while (!*checkingShown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      work();
    }).detach();
  };
  CCheckUpdateDlg check(services);
  LogicDialogView view(check);
  ASSERT_TRUE(view.Create());
  // The window is placed near the taskbar before the check starts. The first picture then shows
  // the checking state while the threads are still held back.
  check.PlaceNearTaskbar();
  check.StartCheck();
  PumpEvents(250);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en_served_checking").empty());
  *checkingShown = true;
  // mode() 1 is the state with an update offered, as the states test below pairs it with an
  // installed setup.
  ASSERT_TRUE(PumpUntil([&] { return check.mode() == 1; }, 5000));
  PumpEvents(150);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en_served").empty());
  view.SendCommand(IDC_UPDATE_DOWNLOAD);
  const std::string target = downloads + "/Setup.exe";
  // The download runs for real against the server. The test waits up to 10 s for the success text.
  ASSERT_TRUE(PumpUntil([&] { return view.GetDlgItemText(IDC_UPDATE_TEXT) == u"Update file was successfully downloaded."; },
                        10000));
  PumpEvents(100);
  EXPECT_FALSE(SaveScreenshot(view.WxWindow(), "2200_en_served_downloaded").empty());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The saved file must belong to uid 65534 and hold all 200000 bytes.
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_size, 200000);
  EXPECT_TRUE(std::filesystem::is_empty(privateRoot));  // the temporary files went
  view.SendCommand(IDC_UPDATE_CLOSE);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

// Every state of the update window in every language, with the server and
// the threads played by the test: checking, an update offered, none, the
// download running, done and failed.
TEST_F(DialogViews, TheUpdateWindowSaysEachStateInEveryLanguage) {
  // The states test stubs every service: threads are held in a queue, posts run inline, and the
  // download writes the version file or simply reports the run's outcome.
  lockvane::testing::TempMachine machine;
  const std::string privateRoot = machine.makeFolder("private");
  for (const Language& language : kLanguages) {
    LanguageScope scope(language.setting);
    const std::string tag = language.tag;
    const struct {
      bool installed;   // an installed setup older than the server's
      bool downloadOk;  // the download's outcome
      const char* first;  // the state after the check
      const char* last;   // after the download; nullptr: none offered
    } runs[] = {{true, true, "", "_downloaded"}, {true, false, nullptr, "_failed"}, {false, true, "_none", nullptr}};
    for (const auto& run : runs) {
      std::vector<std::function<void()>> pending;
      UpdateServices services;
      // The version is always filled in. Whether it counts as installed is the run's `installed`
      // flag.
      services.installedVersion = [&run](std::string* v) {
        *v = "4.2.14.909";
        return run.installed;
      };
      services.versionFileUrl = "http://update.example/version.ini";
      services.download = [&run](const std::string& url, const std::string& path, unsigned, std::uint64_t,
                                 const std::function<void(int)>&) {
        // A URL ending in version.ini gets the ini text written to its path. Any other download
        // writes nothing and returns the run's outcome.
        if (url.ends_with("version.ini")) {
          std::ofstream(path) << "[Brantel]\nMajorVersion=4\nMinorVersion=2\nBuildVersion=15.1\n"
                                 "DownloadPath=http://update.example/files/\nEntry=lockvane4\nSetupFile=Setup.exe\n"
                                 "UpdateVersion=4.2.14.909\nUpdateFile=Update.exe\n";
          return true;
        }
        return run.downloadOk;
      };
      services.makePrivateFolder = [privateRoot] {
        std::string pattern = privateRoot + "/u-XXXXXX";
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
      };
      services.saveAsUser = [](const std::string&, const std::u16string&, const std::string&) { return true; };
      services.chooseFolder = [](const std::u16string&, const std::u16string&, std::u16string* folder) {
        *folder = u"/home/anna/Downloads";
        return true;
      };
      // Started threads are only queued, and posts run at once on the calling thread. Nothing
      // happens in the background until runPending.
      services.startThread = [&pending](std::function<void()> work) { pending.push_back(std::move(work)); };
      services.post = [](std::function<void()> work) { work(); };
      // The queue is moved out before running, so work queued while running waits for the next
      // call. Each call then pumps 150 ms so the window updates.
      auto runPending = [&pending] {
        auto work = std::move(pending);
        pending.clear();
        for (auto& w : work) w();
        PumpEvents(150);
      };
      CCheckUpdateDlg check(services);
      LogicDialogView view(check);
      ASSERT_TRUE(view.Create());
      check.PlaceNearTaskbar();
      check.StartCheck();
      PumpEvents(1200);  // faded in
      // The checking picture is taken only for the run whose `first` is empty, once per language.
      if (run.first != nullptr && std::string(run.first).empty()) PhotographAndFit(view, "2200_" + tag + "_checking");
      runPending();
      // A run with nothing installed must end the check in mode 0. The installed runs end in mode
      // 1.
      EXPECT_EQ(check.mode(), run.installed ? 1 : 0) << tag;
      if (run.first != nullptr) PhotographAndFit(view, "2200_" + tag + run.first);
      if (run.last != nullptr) {
        view.SendCommand(IDC_UPDATE_DOWNLOAD);
        PumpEvents(100);
        if (run.downloadOk) {
          // The progress bar is set to 40 by hand so the downloading picture shows a partly filled
          // bar.
          view.SetPos(IDC_UPDATE_PROGRESS, 40);
          PhotographAndFit(view, "2200_" + tag + "_downloading");
        }
        runPending();
        // After the queued download work runs, the text must be the downloaded or failed string
        // for this language.
        EXPECT_EQ(view.GetDlgItemText(IDC_UPDATE_TEXT),
                  LoadMainText(run.downloadOk ? IDS_UPDATE_DOWNLOADED : IDS_UPDATE_DOWNLOAD_FAILED, language.setting));
        PhotographAndFit(view, "2200_" + tag + run.last);
      }
      view.SendCommand(IDC_UPDATE_CLOSE);
      view.DestroyWindow();
    }
  }
}

// During a download the close box is hidden: Esc still closes the window.
TEST_F(DialogViews, EscClosesTheUpdateWindowDuringADownload) {
  lockvane::testing::TempMachine machine;
  const std::string privateRoot = machine.makeFolder("private");
  std::vector<std::function<void()>> pending;
  UpdateServices services;
  services.installedVersion = [](std::string* v) {
    *v = "4.2.14.909";
    return true;
  };
  services.versionFileUrl = "http://update.example/version.ini";
  services.download = [](const std::string& url, const std::string& path, unsigned, std::uint64_t,
                         const std::function<void(int)>&) {
    std::ofstream(path) << "[Brantel]\nMajorVersion=4\nMinorVersion=2\nBuildVersion=15.1\n"
                           "DownloadPath=http://update.example/files/\nEntry=lockvane4\nSetupFile=Setup.exe\n"
                           "UpdateVersion=4.2.14.909\nUpdateFile=Update.exe\n";
    // The ini text is written for every download, but only the version file reports success.
    return url.ends_with("version.ini");
  };
  services.makePrivateFolder = [privateRoot] {
    std::string pattern = privateRoot + "/u-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  };
  services.saveAsUser = [](const std::string&, const std::u16string&, const std::string&) { return true; };
  services.chooseFolder = [](const std::u16string&, const std::u16string&, std::u16string* folder) {
    *folder = u"/home/anna/Downloads";
    return true;
  };
  services.startThread = [&pending](std::function<void()> work) { pending.push_back(std::move(work)); };
  services.post = [](std::function<void()> work) { work(); };
  CCheckUpdateDlg check(services);
  LogicDialogView view(check);
  ASSERT_TRUE(view.Create());
  check.PlaceNearTaskbar();
  check.StartCheck();
  PumpEvents(300);
  // std::exchange empties the queue before the check's work runs, leaving an offered update (mode
  // 1).
  for (auto& work : std::exchange(pending, {})) work();
  ASSERT_EQ(check.mode(), 1);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(view.WxWindow(), view.GetDlgItem(IDC_UPDATE_DOWNLOAD)->Window()));
  wxUIActionSimulator input;
  // Space on the focused download button starts the download, whose thread stays queued.
  input.Char(WXK_SPACE);  // the download starts; its thread waits in `pending`
  ASSERT_TRUE(PumpUntil([&] { return !pending.empty(); }, 2000));
  // While the download is queued, the close button is hidden.
  ASSERT_FALSE(view.GetDlgItem(IDC_UPDATE_CLOSE)->Window()->IsShown());
  input.Char(WXK_ESCAPE);
  EXPECT_TRUE(PumpUntil([&] { return !view.IsWindowVisible(); }, 2000));
  // The download's work runs after the window has closed. The window must stay hidden when that
  // late answer arrives.
  for (auto& work : std::exchange(pending, {})) work();  // the download's late answer
  PumpEvents(100);
  EXPECT_FALSE(view.IsWindowVisible());
  view.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp
