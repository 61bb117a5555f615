// The tool's file dialogs over plain controls and a real folder: what each
// kind shows, what the tool itself may see, and what comes back.
#include "advtool/dialogs/file_pickers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "advtool/dialogs/templates/file_picker_dialog.h"
#include "advtool/dialogs/tests/install_folder.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/text/utf16.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advtool {
namespace {

namespace fs = std::filesystem;
using lockvane::mainapp::TreeItem;
using lockvane::mainapp::test::FakeControls;

TEST(FileFilterTest, EveryLanguagesFiltersGiveTheirExtensionAndDescription) {
  RegisterAdvancedToolStrings();
  const struct {
    DWORD language;
    std::u16string backup;
    std::u16string cloud;
  } cases[] = {{0, u"Lockvane Backup (*.lvb)", u"Lockvane encrypted file (*.LVCFS)"},
               {1, u"Lockvane 備份 (*.lvb)", u"Lockvane 加密檔案 (*.LVCFS)"},
               {2, u"Lockvane 备份 (*.lvb)", u"Lockvane 加密文件 (*.LVCFS)"}};
  for (const auto& k : cases) {
    g_toolLanguage = k.language;
    EXPECT_EQ(FilterExtension(ToolText(2015)), u"lvb");
    EXPECT_EQ(FilterExtension(ToolText(2058)), u"LVCFS");
    EXPECT_EQ(FilterDescription(ToolText(2015)), k.backup);
    EXPECT_EQ(FilterDescription(ToolText(2058)), k.cloud);
  }
  g_toolLanguage = 0;
  EXPECT_EQ(FilterExtension(u"no filter"), u"");
}

class FilePickersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAdvancedToolStrings();
    RegisterAdvancedToolDialogs();
    g_toolLanguage = 0;
    std::ofstream(m_machine.path() / "console_user") << "nobody\n";
    // The machine folder is the product's install folder: its Data folder
    // is the tool's own.
    ASSERT_TRUE(test::SetInstallFolder(m_machine.folder()));
    m_data = m_machine.makeFolder("Data");
    // A backup the tool wrote is root's alone; the tool still offers it.
    std::ofstream(m_data + "/LV_A1_20261214.lvb") << "x";
    chmod((m_data + "/LV_A1_20261214.lvb").c_str(), 0600);
    std::ofstream(m_data + "/notes.txt") << "x";
    fs::create_directories(m_data + "/Older");
  }
  // The user's part: `act` plays it on the shown picker, whose result the
  // dialog ends with.
  DialogRun player(const std::function<void(mainapp::DialogLogic&, FakeControls&)>& act) {
    return [this, act](mainapp::DialogLogic& logic) {
      EXPECT_EQ(logic.templateId(), mainapp::IDD_FOLDER_BROWSER);
      m_window = std::make_unique<FakeControls>(FilePickerDialogTemplate());
      logic.InitDialog(*m_window);
      act(logic, *m_window);
      return m_window->ended.value_or(IDCANCEL);
    };
  }
  std::u16string data() const { return text::Utf8ToUtf16(m_data); }

  testing::TempMachine m_machine;
  std::string m_data;
  std::unique_ptr<FakeControls> m_window;
};

TEST_F(FilePickersTest, ABackupIsPickedFromTheDataFolderInTheToolsTexts) {
  const std::u16string chosen = ChooseFile(
      player([](mainapp::DialogLogic& logic, FakeControls& w) {
        EXPECT_EQ(w.caption, u"Select Key Backup file");
        EXPECT_EQ(w.at(mainapp::IDC_FOLDER_PROMPT).text, u"Lockvane Backup (*.lvb)");
        EXPECT_EQ(w.at(IDOK).text, u"OK");
        EXPECT_EQ(w.at(IDCANCEL).text, u"Cancel");
        EXPECT_EQ(w.treeImages.size(), 8u);
        const TreeItem data = w.FindTreeChild(0, u"Data");
        ASSERT_NE(data, 0u);
        EXPECT_EQ(w.TreeLabels(data), (std::vector<std::u16string>{u"Older", u"LV_A1_20261214.lvb"}));
        logic.OnTreeSelChanged(mainapp::IDC_FOLDER_TREE, w.FindTreeChild(data, u"LV_A1_20261214.lvb"));
        logic.OnCommand(IDOK);
      }),
      FileDialogKind::kOpenBackup, data());
  EXPECT_EQ(chosen, data() + u"/LV_A1_20261214.lvb");

  // Cancel gives nothing.
  EXPECT_EQ(ChooseFile(player([](mainapp::DialogLogic& logic, FakeControls&) { logic.OnCommand(IDCANCEL); }),
                       FileDialogKind::kOpenBackup, data()),
            u"");
}

TEST_F(FilePickersTest, TheDecryptedFileIsTypedAndReplacesOneOnlyWhenTheUserSaysSo) {
  for (const int answer : {IDNO, IDYES}) {
    const std::u16string chosen = ChooseFile(
        player([&](mainapp::DialogLogic& logic, FakeControls& w) {
          EXPECT_EQ(w.at(mainapp::IDC_FOLDER_PROMPT).text, u"Save the decrypted file to:");
          w.Type(mainapp::IDC_FOLDER_PATH, data() + u"/notes.txt");
          w.answers.push_back(answer);
          logic.OnCommand(IDOK);
          ASSERT_EQ(w.boxes.size(), 1u);
          EXPECT_EQ(w.boxes[0].text, u"A file with this name already exists. Would you like to overwrite it?");
          if (answer == IDNO) logic.OnCommand(IDCANCEL);
        }),
        FileDialogKind::kSaveDecrypted, u"");
    EXPECT_EQ(chosen, answer == IDYES ? data() + u"/notes.txt" : u"");
  }
  // A new backup file gets its extension.
  EXPECT_EQ(ChooseFile(player([&](mainapp::DialogLogic& logic, FakeControls& w) {
                         w.Type(mainapp::IDC_FOLDER_PATH, data() + u"/Older/LV_new");
                         logic.OnCommand(IDOK);
                       }),
                       FileDialogKind::kSaveBackup, u""),
            data() + u"/Older/LV_new.lvb");
}

// A file to save in a folder that is missing or reached through a link is
// refused with a message that says so; the picker stays for another path.
TEST_F(FilePickersTest, ASaveIntoAMissingOrLinkedFolderIsRefusedWithAMessage) {
  fs::create_directory_symlink(m_data + "/Older", m_data + "/Linked");
  const std::u16string refusal = u"The folder cannot be used: it does not exist, or its path goes through a link.";
  for (const FileDialogKind kind : {FileDialogKind::kSaveBackup, FileDialogKind::kSaveDecrypted}) {
    for (const std::u16string& typed : {data() + u"/Missing/LV_new.lvb", data() + u"/Linked/LV_new.lvb"}) {
      const std::u16string chosen = ChooseFile(player([&](mainapp::DialogLogic& logic, FakeControls& w) {
                                                 w.Type(mainapp::IDC_FOLDER_PATH, typed);
                                                 logic.OnCommand(IDOK);
                                                 EXPECT_FALSE(w.ended.has_value());
                                                 ASSERT_EQ(w.boxes.size(), 1u) << text::Utf16ToUtf8(typed);
                                                 EXPECT_EQ(w.boxes[0].text, refusal);
                                                 EXPECT_EQ(w.boxes[0].type, static_cast<unsigned>(MB_ICONERROR));
                                                 logic.OnCommand(IDCANCEL);
                                               }),
                                               kind, u"");
      EXPECT_EQ(chosen, u"");
    }
  }
  // A folder named instead of a file opens in the tree without a message.
  ChooseFile(player([&](mainapp::DialogLogic& logic, FakeControls& w) {
               w.Type(mainapp::IDC_FOLDER_PATH, data() + u"/Older");
               logic.OnCommand(IDOK);
               EXPECT_TRUE(w.boxes.empty());
               logic.OnCommand(IDCANCEL);
             }),
             FileDialogKind::kSaveBackup, u"");
}

// Outside the tool's own folders the pickers show what the person at the
// screen may see, never root's view: root's folders and files are not
// listed, and a folder of root's cannot be opened.
TEST_F(FilePickersTest, ThePickersListWhatThePersonAtTheScreenMaySee) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  fs::permissions(m_machine.path(), fs::perms(0755));
  const std::string home = m_machine.folder() + "/home";
  testing::ScratchUser person("lvfpu", home);
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(m_machine.path() / "console_user") << person.name() << "\n";
  fs::create_directories(home + "/Documents");
  std::ofstream(home + "/Documents/mine.lvb") << "x";
  fs::create_symlink(m_data + "/LV_A1_20261214.lvb", home + "/Documents/link.lvb");
  for (const auto& e : fs::recursive_directory_iterator(home)) lchown(e.path().c_str(), person.uid(), person.gid());
  const std::string rootOnly = m_machine.makeFolder("RootOnly");
  chmod(rootOnly.c_str(), 0700);
  std::ofstream(rootOnly + "/root.lvb") << "x";
  std::ofstream(m_machine.folder() + "/roots.lvb") << "x";
  chmod((m_machine.folder() + "/roots.lvb").c_str(), 0600);

  const mainapp::FolderBrowserServices s = ToolPickerServices();
  std::vector<std::u16string> names;
  ASSERT_TRUE(s.files(text::Utf8ToUtf16(home + "/Documents"), &names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"mine.lvb"}));
  EXPECT_FALSE(s.files(text::Utf8ToUtf16(rootOnly), &names));
  EXPECT_FALSE(s.exists(text::Utf8ToUtf16(rootOnly)));
  ASSERT_TRUE(s.subfolders(text::Utf8ToUtf16(m_machine.folder()), &names));
  EXPECT_EQ(std::count(names.begin(), names.end(), u"RootOnly"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), u"home"), 1);
  ASSERT_TRUE(s.files(text::Utf8ToUtf16(m_machine.folder()), &names));
  EXPECT_EQ(std::count(names.begin(), names.end(), u"roots.lvb"), 0);
  // The tool's own Data folder is still listed as root sees it.
  ASSERT_TRUE(s.files(data(), &names));
  EXPECT_EQ(std::count(names.begin(), names.end(), u"LV_A1_20261214.lvb"), 1);
}

}  // namespace
}  // namespace lockvane::advtool
