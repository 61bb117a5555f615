// The sync-folder choice and the user-defined cloud box's name and folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "mainapp/dialogs/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/strings/string_ids.h"
#include "core/records/pc_settings.h"
#include "testsupport/temp_machine.h"

namespace lockvane::mainapp {
namespace {

using test::English;
using test::FakeControls;

// Registers the main program's dialog templates before each test, so FindDialogTemplate can build
// fake windows from them.
class CloudFolderTest : public test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
  }
};

TEST_F(CloudFolderTest, TheListSplitsAtBarsSkippingEmptyPieces) {
  // Bars separate entries; empty pieces from leading, doubled or trailing bars are dropped, so a
  // list of only bars gives none.
  EXPECT_EQ(SplitFolderList(u"A|B|"), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_EQ(SplitFolderList(u"|A||B"), (std::vector<std::u16string>{u"A", u"B"}));
  EXPECT_TRUE(SplitFolderList(u"||").empty());
}

TEST_F(CloudFolderTest, OnlyExistingFoldersAreOfferedTheFirstChosenAndNoneEndsWithoutAWindow) {
  std::set<std::u16string> present = {u"D:\\360\\A", u"D:\\360\\C"};
  auto exists = [&](const std::u16string& f) { return present.count(f) != 0; };
  // The dialog asks the injected predicate which listed folders exist, so the test decides that
  // without touching a disk.
  CSelectSyncFolderPathDlg choice(exists);
  choice.SetFolderList(u"D:\\360\\A|D:\\360\\B|D:\\360\\C|");
  FakeControls window(*mfc::FindDialogTemplate(IDD_SELECT_SYNC_FOLDER));
  choice.InitDialog(window);
  EXPECT_EQ(window.caption, u"Create a safetybox");
  EXPECT_EQ(window.at(IDC_SYNC_FOLDER_LABEL).text, u"Please select a sync folder:");
  // B is missing and left out; the rest keep their order, and the first one is selected.
  EXPECT_EQ(window.ItemTexts(IDC_SYNC_FOLDER_LIST), (std::vector<std::u16string>{u"D:\\360\\A", u"D:\\360\\C"}));
  EXPECT_EQ(window.at(IDC_SYNC_FOLDER_LIST).selection, 0);
  // Choosing index 1 and pressing OK returns C, the second shown entry rather than the second
  // listed one.
  window.Choose(IDC_SYNC_FOLDER_LIST, 1);
  choice.OnCommand(IDOK);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(choice.chosenFolder(), u"D:\\360\\C");

  present.clear();
  CSelectSyncFolderPathDlg none(exists);
  none.SetFolderList(u"D:\\360\\A|D:\\360\\B|");
  // No listed folder exists, so there is nothing to show.
  EXPECT_TRUE(none.ExistingFolders().empty());
  FakeControls empty(*mfc::FindDialogTemplate(IDD_SELECT_SYNC_FOLDER));
  none.InitDialog(empty);
  // InitDialog then ends the dialog with IDCANCEL at once, without any user action.
  EXPECT_EQ(empty.ended, IDCANCEL);
}

class UserCloudTest : public CloudFolderTest {
 protected:
  // Each call replaces the window with a fresh one built from the template; the returned dialog
  // reports its browses and checks into the fixture's lists.
  std::unique_ptr<CSetUserDefineCloudSafetyboxDlg> open(int kind) {
    UserCloudServices services;
    services.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt, std::u16string* out) {
      browsed.push_back(title + u"|" + prompt);
      *out = u"E:\\Box";
      return true;
    };
    services.checkFolder = [this](const std::u16string& folder) {
      checked.push_back(folder);
      // An empty answer means the folder is usable; /root is refused with a text the test can
      // match.
      return folder == u"/root" ? std::u16string(u"not yours") : std::u16string();
    };
    auto dialog = std::make_unique<CSetUserDefineCloudSafetyboxDlg>(services);
    dialog->SetKind(kind);
    window = std::make_unique<FakeControls>(*mfc::FindDialogTemplate(IDD_USER_CLOUD_BOX));
    dialog->InitDialog(*window);
    return dialog;
  }
  std::unique_ptr<FakeControls> window;
  std::vector<std::u16string> browsed, checked;
};

TEST_F(UserCloudTest, TheBaiduKindFixesTheNameAndTheCustomKindLimitsIt) {
  // The fixed kind puts its own name in a read-only edit and uses a different label than the
  // custom kind.
  auto baidu = open(CLOUD_KIND_BAIDU);
  EXPECT_EQ(window->at(IDC_USER_CLOUD_NAME).text, u"Baidu");
  EXPECT_TRUE(window->at(IDC_USER_CLOUD_NAME).readOnly);
  EXPECT_EQ(window->at(IDC_USER_CLOUD_STEP1).text, u"Cloud Safetybox's name :");
  EXPECT_EQ(window->at(IDC_USER_CLOUD_STEP1).look.colour, 0x00B45A32u);
  EXPECT_EQ(window->at(IDC_USER_CLOUD_NOTICE).text, English(IDS_USER_CLOUD_NOTICE));

  auto custom = open(CLOUD_KIND_CUSTOM);
  EXPECT_EQ(window->at(IDC_USER_CLOUD_STEP1).text, u"Step 1. Set a name of Cloud Safetybox :");
  // The custom kind limits the name to 32 characters and the folder to 260, and starts with the
  // focus on the name.
  EXPECT_EQ(window->at(IDC_USER_CLOUD_NAME).limit, 32);
  EXPECT_EQ(window->at(IDC_USER_CLOUD_FOLDER).limit, 260);
  EXPECT_EQ(window->focus, IDC_USER_CLOUD_NAME);
  // Browse fills the folder edit with the chooser's answer.
  custom->OnCommand(IDC_USER_CLOUD_BROWSE);
  EXPECT_EQ(browsed, std::vector<std::u16string>{u"Folders|Select the sync folder of Cloud Drive :"});
  EXPECT_EQ(window->at(IDC_USER_CLOUD_FOLDER).text, u"E:\\Box");
}

TEST_F(UserCloudTest, NamesOfLettersOfAnyScriptAndDigitsPassAndOthersAreRefusedWithTheirMessage) {
  struct Case {
    std::u16string name;
    std::u16string folder;
    int message;  // 0: accepted
  };
  // An empty name or folder is checked first and warned with an exclamation icon. A space or
  // hyphen breaks the letters-and-digits rule and gets an error icon. Letters outside ASCII pass.
  const Case cases[] = {
      {u"", u"E:\\Box", IDS_CLOUD_NAME_AND_FOLDER_NEEDED},
      {u"Mine", u"", IDS_CLOUD_NAME_AND_FOLDER_NEEDED},
      {u"My Box", u"E:\\Box", IDS_CLOUD_NAME_ALNUM},
      {u"My-Box", u"E:\\Box", IDS_CLOUD_NAME_ALNUM},
      {u"\u96f2\u7bb1\u0032\u0030\u0032\u0036", u"E:\\Box", 0},
      {u"Caf\u00e9", u"E:\\Box", 0},
  };
  for (const Case& c : cases) {
    auto dialog = open(CLOUD_KIND_CUSTOM);
    window->Type(IDC_USER_CLOUD_NAME, c.name);
    window->Type(IDC_USER_CLOUD_FOLDER, c.folder);
    dialog->OnCommand(IDOK);
    if (c.message == 0) {
      EXPECT_EQ(window->ended, IDOK);
      EXPECT_TRUE(window->boxes.empty());
    } else {
      EXPECT_FALSE(window->ended.has_value());
      ASSERT_EQ(window->boxes.size(), 1u);
      EXPECT_EQ(window->boxes[0].text, English(c.message));
      // The boxes carry no caption.
      EXPECT_EQ(window->boxes[0].caption, u"");
      EXPECT_EQ(window->boxes[0].type, c.message == IDS_CLOUD_NAME_ALNUM ? MB_ICONERROR : MB_ICONEXCLAMATION);
    }
  }
}

TEST_F(UserCloudTest, OneTrailingSeparatorGoesAndAFolderTheUserMayNotUseIsRefused) {
  EXPECT_EQ(TrimFolderSeparator(u"D:\\Sync\\"), u"D:\\Sync");
  EXPECT_EQ(TrimFolderSeparator(u"C:\\"), u"C:");
  EXPECT_EQ(TrimFolderSeparator(u"\\"), u"\\");
  EXPECT_EQ(TrimFolderSeparator(u"/home/anna/Sync/"), u"/home/anna/Sync");

  auto dialog = open(CLOUD_KIND_CUSTOM);
  window->Type(IDC_USER_CLOUD_NAME, u"Mine");
  window->Type(IDC_USER_CLOUD_FOLDER, u"E:\\Box\\");
  dialog->OnCommand(IDOK);
  std::u16string name, folder;
  // The result holds the trimmed folder, and checkFolder was asked about the trimmed form.
  dialog->GetResult(name, folder);
  EXPECT_EQ(name, u"Mine");
  EXPECT_EQ(folder, u"E:\\Box");
  EXPECT_EQ(checked.back(), u"E:\\Box");

  auto refused = open(CLOUD_KIND_CUSTOM);
  window->Type(IDC_USER_CLOUD_NAME, u"Mine");
  window->Type(IDC_USER_CLOUD_FOLDER, u"/root");
  // The check's text is shown as is, and the dialog stays open.
  refused->OnCommand(IDOK);
  EXPECT_FALSE(window->ended.has_value());
  ASSERT_EQ(window->boxes.size(), 1u);
  EXPECT_EQ(window->boxes[0].text, u"not yours");
}

// The real check's refusals, on a scratch machine, reach the user in the
// language of the setting.
TEST_F(UserCloudTest, ARefusedFolderIsToldInTheChosenLanguage) {
  lockvane::testing::TempMachine machine;
  const std::string sync = machine.makeFolder("sync");
  // A folder named like a safetybox inside the sync folder serves the inside-a-box case.
  const std::string box = machine.makeFolder("sync/$LockvaneSafetybox_A1B2C3");
  // A symlink to the sync folder serves the link case.
  std::filesystem::create_directory_symlink(sync, machine.folder() + "/link");
  const struct {
    const char* consoleUser;  // nullptr: nobody at the console
    std::string folder;
    int text;
  } cases[] = {
      {nullptr, sync, IDS_NOBODY_AT_CONSOLE},
      {"root", machine.folder() + "/missing", IDS_SYNC_FOLDER_MISSING},
      {"root", machine.folder() + "/link", IDS_SYNC_FOLDER_LINK},
      {"root", box, IDS_SYNC_FOLDER_IN_BOX},
  };
  // The language is global state; it is saved here and restored at the end, so later tests see the
  // old value.
  const DWORD saved = g_language;
  const UserCloudServices services = UserCloudServices::Defaults();
  for (const auto& c : cases) {
    // console_user is removed in each case and written only when someone is at the console, so the
    // nobody case sees no file.
    std::filesystem::remove(machine.path() / "console_user");
    if (c.consoleUser != nullptr) std::ofstream(machine.path() / "console_user") << c.consoleUser << "\n";
    // Each refusal must match the text table in each of the three languages and must never be
    // empty.
    for (DWORD language : {0u, 1u, 2u}) {
      g_language = language;
      const std::u16string said = services.checkFolder(std::u16string(c.folder.begin(), c.folder.end()));
      EXPECT_EQ(said, LoadMainText(c.text, language)) << c.folder << " in " << language;
      EXPECT_FALSE(said.empty()) << c.text;
    }
  }
  // Two fixed texts check the table itself for languages 1 and 2, not only the lookup.
  g_language = 1;
  EXPECT_EQ(services.checkFolder(std::u16string(box.begin(), box.end())), u"同步資料夾不可以位於保險箱內。");
  g_language = 2;
  EXPECT_EQ(services.checkFolder(std::u16string(box.begin(), box.end())), u"同步文件夹不能位于保险箱内。");
  g_language = saved;

  // Every refusal has a text of its own; a usable folder has none.
  EXPECT_EQ(SyncFolderProblemText(userfolders::SyncFolderCheck::kOk), 0);
  std::set<int> texts;
  using userfolders::SyncFolderCheck;
  for (SyncFolderCheck check : {SyncFolderCheck::kMissing, SyncFolderCheck::kLink, SyncFolderCheck::kNotWritable,
                                SyncFolderCheck::kInsideMachine, SyncFolderCheck::kInsideBox, SyncFolderCheck::kNobody}) {
    const int text = SyncFolderProblemText(check);
    EXPECT_NE(text, 0);
    // insert reports false for a text already seen, so two refusals sharing one text fail here.
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
}

}  // namespace
}  // namespace lockvane::mainapp
