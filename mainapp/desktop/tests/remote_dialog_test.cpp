// A dialog's logic on the root side, its window on a desktop played
// in-process: what the user sees is what the logic set, the password
// travels once with OK and is wiped, reports the window could not have made
// are ignored, and a new desktop draws every window again.
#include "mainapp/desktop/remote_dialog.h"

#include <gtest/gtest.h>

#include "mainapp/desktop/tests/desktop_test_support.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"

namespace lockvane::mainapp::test {
namespace {

constexpr char16_t kTyped[] = u"Plum Tree 42";

class RemoteDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    mfc::RegisterDialogTemplate(PasswordDialogTemplate());
    proxy.Hello(kDesktopProtocolVersion, true);
  }
  void TearDown() override {
    if (proxy.Logic(session) != nullptr) proxy.EndDialog(session);
  }

  unsigned Open(const char16_t* hint) {
    dialog.SetHint(hint);
    RemoteDialogControls::Hooks hooks;
    hooks.end = [this](int result) {
      ended = result;
      proxy.EndDialog(session);
    };
    hooks.setTimer = [this](int id, unsigned ms) { timers[id] = ms; };
    hooks.killTimer = [this](int id) { timers.erase(id); };
    session = proxy.BeginDialog(dialog, 0, hooks);
    return session;
  }
  FakeControls& Window() { return *desktop.dialogs.at(session); }

  // The desktop's reports, through the reader root uses.
  bool Report(const std::vector<std::uint8_t>& message) { return proxy.ReadMessage(message); }
  void Click(int id) { ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCommand>(session, id))); }

  FakeDesktop desktop;
  DesktopProxy proxy{[this](const std::vector<std::uint8_t>& m) { return desktop.Receive(m); }};
  CPasswordDlg dialog;
  unsigned session = 0;
  std::optional<int> ended;
  std::map<int, unsigned> timers;
};

TEST_F(RemoteDialogTest, TheDesktopShowsWhatTheLogicSetAndTimersStayOnRoot) {
  ASSERT_NE(Open(u"my cat"), 0u);
  FakeControls& w = Window();
  EXPECT_TRUE(w.windowVisible);
  EXPECT_EQ(w.caption, u"Master Password verification");
  EXPECT_EQ(w.at(IDC_PASSWORD_LABEL).text, u"Password :");
  EXPECT_EQ(w.at(IDC_PASSWORD_EDIT).limit, 32);
  EXPECT_EQ(w.focus, IDC_PASSWORD_EDIT);
  EXPECT_EQ(w.at(IDC_HINT_BUTTON).tip, u"Show hint.");
  EXPECT_EQ(w.at(IDC_HINT_BUTTON).icons[0], IDI_HINT);
  EXPECT_EQ(w.at(IDC_PASSWORD_HINT_EDIT).text, u"my cat");
  EXPECT_TRUE(w.timers.empty());
  EXPECT_EQ(timers.at(kForegroundTimer), 300u);

  // A click the user can make reaches the logic, and its effect is drawn.
  Click(IDC_HINT_BUTTON);
  EXPECT_TRUE(w.at(IDC_PASSWORD_HINT_EDIT).visible);
  EXPECT_TRUE(proxy.Dialog(session)->IsVisible(IDC_PASSWORD_HINT_EDIT));
}

TEST_F(RemoteDialogTest, ThePasswordTravelsOnceWithOkAndIsWipedOnRoot) {
  Open(u"");
  Window().Type(IDC_PASSWORD_EDIT, kTyped);
  // A secret sent with another command is dropped before the logic runs.
  ASSERT_TRUE(Report(EncodeSecret(session, IDC_PASSWORD_EDIT, kTyped)));
  Click(IDC_HINT_BUTTON);  // hidden without a hint: ignored, and the secret goes
  char16_t out[40];
  EXPECT_EQ(proxy.Dialog(session)->GetSecretText(IDC_PASSWORD_EDIT, out, 40), 0u);

  ASSERT_TRUE(Report(EncodeSecret(session, IDC_PASSWORD_EDIT, kTyped)));
  Click(IDOK);
  EXPECT_EQ(ended, IDOK);
  EXPECT_STREQ(dialog.password(), "Plum Tree 42");
  EXPECT_EQ(proxy.Dialog(session), nullptr);
  EXPECT_TRUE(desktop.dialogs.empty()) << "the window closes";
  // Root never sent it back, and kept no copy for a redraw.
  EXPECT_FALSE(desktop.SentText(kTyped));
  dialog.WipePassword();
}

TEST_F(RemoteDialogTest, ReportsTheWindowCouldNotHaveMadeAreIgnored) {
  Open(u"");
  // The hint button is hidden: its click, a click on a control the template
  // lacks and one for a session that does not exist do nothing.
  Click(IDC_HINT_BUTTON);
  Click(4242);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCommand>(session + 100, IDOK)));
  EXPECT_FALSE(ended.has_value());
  EXPECT_FALSE(Window().at(IDC_PASSWORD_HINT_EDIT).visible);
  // A read-only edit does not change, nor a password edit through a text report.
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogText>(session, IDC_PASSWORD_HINT_EDIT, std::u16string_view(u"x"))));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogText>(session, IDC_PASSWORD_EDIT, std::u16string_view(u"y"))));
  char16_t out[8];
  EXPECT_EQ(proxy.Dialog(session)->GetSecretText(IDC_PASSWORD_EDIT, out, 8), 0u);
  EXPECT_EQ(proxy.Dialog(session)->GetText(IDC_PASSWORD_HINT_EDIT), u"");
  // Nor does a password edit the user cannot use.
  proxy.Dialog(session)->Enable(IDC_PASSWORD_EDIT, false);
  ASSERT_TRUE(Report(EncodeSecret(session, IDC_PASSWORD_EDIT, kTyped)));
  char16_t typed[40];
  EXPECT_EQ(proxy.Dialog(session)->GetSecretText(IDC_PASSWORD_EDIT, typed, 40), 0u);
  proxy.Dialog(session)->Enable(IDC_PASSWORD_EDIT, true);
  // OK with an empty password asks again: the logic's own box.
  EXPECT_FALSE(ended.has_value());
  // Messages that do not read are refused whole.
  EXPECT_FALSE(Report({}));
  EXPECT_FALSE(Report({static_cast<std::uint8_t>(Channel::Event), 0xFF, 0xFF}));
  EXPECT_FALSE(Report({static_cast<std::uint8_t>(Channel::DialogCall), 0, 0, 0, 0}));
  auto tooLong = EncodeSecret(session, IDC_PASSWORD_EDIT, std::u16string(RemoteDialogControls::kSecretUnits, u'a'));
  EXPECT_FALSE(Report(tooLong));
}

TEST_F(RemoteDialogTest, ANewDesktopDrawsTheWindowAgainWithThePasswordEmpty) {
  Open(u"my cat");
  Click(IDC_HINT_BUTTON);
  Window().Type(IDC_PASSWORD_EDIT, u"half typed");
  const std::map<int, FakeControl> beforeControls = Window().controls;
  const std::u16string beforeCaption = Window().caption;
  std::u16string boxText;
  const unsigned box = proxy.BeginBox(session, false, u"Really?", u"Message", MB_YESNO, [&](int r) { boxText = r == IDYES ? u"yes" : u"no"; });

  // The desktop dies; a new one says Hello.
  proxy.Disconnected();
  desktop.dialogs.clear();
  desktop.boxes.clear();
  proxy.Hello(kDesktopProtocolVersion, true);
  FakeControls& after = Window();
  EXPECT_TRUE(after.windowVisible);
  EXPECT_EQ(after.caption, beforeCaption);
  for (const auto& [id, control] : beforeControls) {
    const FakeControl& again = after.at(id);
    EXPECT_EQ(again.visible, control.visible) << id;
    EXPECT_EQ(again.enabled, control.enabled) << id;
    EXPECT_EQ(again.tip, control.tip) << id;
    if (id != IDC_PASSWORD_EDIT) {
      EXPECT_EQ(again.text, control.text) << id;
    }
  }
  EXPECT_EQ(after.at(IDC_PASSWORD_EDIT).text, u"");
  EXPECT_EQ(after.focus, IDC_PASSWORD_EDIT);
  // The question is asked again, and answered once with a button it has.
  ASSERT_EQ(desktop.boxes.count(box), 1u);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::BoxAnswer>(box, IDOK)));
  EXPECT_TRUE(boxText.empty());
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::BoxAnswer>(box, IDYES)));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::BoxAnswer>(box, IDNO)));
  EXPECT_EQ(boxText, u"yes");
}

// A page whose hint button uses the password and whose OK does not: the
// desktop is told so once (and again on a new desktop), and root hands the
// logic a password only with a command that reads it.
class ReadsWithHintButton final : public DialogLogic {
 public:
  ReadsWithHintButton() : DialogLogic(IDD_PASSWORD) {}
  std::vector<int> PasswordCommands() const override { return {IDC_HINT_BUTTON}; }
  void OnCommand(int id) override {
    PasswordBuffer password;
    ReadPassword(IDC_PASSWORD_EDIT, password);
    read[id] = password.chars();
  }
  std::map<int, std::string> read;

 protected:
  void OnInitDialog() override { controls().Show(IDC_HINT_BUTTON, true); }
};

TEST_F(RemoteDialogTest, APasswordComesOnlyWithTheCommandsTheLogicNames) {
  ReadsWithHintButton page;
  const unsigned at = proxy.BeginDialog(page, 0, {});
  ASSERT_NE(at, 0u);
  EXPECT_EQ(desktop.passwordCommands.at(at), std::vector<int>{IDC_HINT_BUTTON});
  const struct {
    int command;
    const char* read;
  } cases[] = {{IDOK, ""}, {IDC_HINT_BUTTON, "Plum Tree 42"}, {IDC_HINT_BUTTON, ""}};
  for (const auto& c : cases) {
    // The last case sends nothing: the one before was wiped once handled.
    if (c.command == IDOK || c.read[0] != 0) {
      ASSERT_TRUE(Report(EncodeSecret(at, IDC_PASSWORD_EDIT, kTyped)));
    }
    ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::DialogCommand>(at, c.command)));
    EXPECT_EQ(page.read.at(c.command), c.read) << c.command;
    char16_t out[40];
    EXPECT_EQ(proxy.Dialog(at)->GetSecretText(IDC_PASSWORD_EDIT, out, 40), 0u) << c.command;
  }

  proxy.Disconnected();
  desktop.dialogs.clear();
  desktop.passwordCommands.clear();
  proxy.Hello(kDesktopProtocolVersion, true);
  EXPECT_EQ(desktop.passwordCommands.at(at), std::vector<int>{IDC_HINT_BUTTON}) << "a new desktop is told again";
  proxy.EndDialog(at);
}

// The folder browser runs on the desktop; root takes one full path, once.
TEST_F(RemoteDialogTest, TheFolderBrowserIsAskedAgainOnANewDesktopAndAnsweredOnce) {
  std::vector<std::u16string> answers;
  const unsigned box = proxy.BeginFolder(u"Backup", u"Choose a folder", [&](bool chosen, const std::u16string& folder) {
    answers.push_back(chosen ? folder : u"(cancelled)");
  });
  ASSERT_EQ(desktop.boxes.at(box), u"Backup");
  proxy.Disconnected();
  desktop.boxes.clear();
  proxy.Hello(kDesktopProtocolVersion, true);
  ASSERT_EQ(desktop.boxes.count(box), 1u);
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::BoxAnswer>(box, IDOK)));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::FolderChosen>(box, true, std::u16string_view(u"relative/path"))));
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::FolderChosen>(box, true, std::u16string_view(u"/srv/backup"))));
  ASSERT_TRUE(Report(EncodeEvent<&DesktopEvents::FolderChosen>(box, false, std::u16string_view(u""))));
  EXPECT_EQ(answers, (std::vector<std::u16string>{u"/srv/backup"}));
}

}  // namespace
}  // namespace lockvane::mainapp::test
