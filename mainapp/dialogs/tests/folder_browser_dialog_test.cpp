// The folder browser over a made-up machine: the console user's two
// folders, the drives, lazy sub-folders and the starting folder.
#include <gtest/gtest.h>

#include <map>

#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"

namespace lockvane::mainapp {
namespace {

using test::FakeControls;

class FolderBrowserTest : public test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
    folders = {
        {u"/home/anna/Desktop", {u"Work", u".hidden"}},
        {u"/home/anna/Desktop/Work", {u"Plans"}},
        {u"/home/anna/Documents", {}},
        {u"C:", {u"Program Files", u"Windows"}},
        {u"C:\\Program Files", {u"Tool", u"Other"}},
        {u"C:\\Program Files\\Tool", {u"bin"}},
        {u"C:\\Program Files\\Tool\\bin", {}},
        {u"C:\\Windows", {u"System32"}},
    };
    services.userFolders = [this](std::u16string* desktop, std::u16string* documents) {
      if (!userAtConsole) return false;
      *desktop = u"/home/anna/Desktop";
      *documents = u"/home/anna/Documents";
      return true;
    };
    services.drives = [] {
      return std::vector<std::pair<char, unsigned>>{{'A', 2}, {'C', 3}, {'D', 5}, {'E', 2}, {'F', 3},
                                                    {'G', 3}, {'H', 3}, {'K', 2}, {'Z', 4}};
    };
    services.subfolders = [this](const std::u16string& folder, std::vector<std::u16string>* names) {
      listed.push_back(folder);
      auto it = folders.find(folder);
      if (it == folders.end()) return false;
      *names = it->second;
      return true;
    };
    // As on the drives of the machine, names match without regard to case.
    services.exists = [this](const std::u16string& folder) {
      auto lower = [](std::u16string s) {
        for (char16_t& ch : s)
          if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
        return s;
      };
      for (const auto& entry : folders)
        if (lower(entry.first) == lower(folder)) return true;
      return false;
    };
    window = std::make_unique<FakeControls>(*mfc::FindDialogTemplate(IDD_FOLDER_BROWSER));
  }
  std::map<std::u16string, std::vector<std::u16string>> folders;
  std::vector<std::u16string> listed;
  bool userAtConsole = true;
  FolderBrowserServices services;
  std::unique_ptr<FakeControls> window;
};

TEST_F(FolderBrowserTest, TheTreeHoldsTheUsersFoldersThenEveryDriveAndPathsJoinFromTheRoot) {
  CFolderBrowserDlg browser(services);
  browser.InitDialog(*window);
  EXPECT_EQ(window->caption, u"Folder Browser");
  EXPECT_EQ(window->at(IDC_FOLDER_PROMPT).text, u"Select a folder from the tree view.");
  EXPECT_EQ(window->focus, IDC_FOLDER_TREE);
  EXPECT_EQ(window->treeColour, 0x00906000u);
  // A network drive (4) is left out; the other eight are listed.
  EXPECT_EQ(window->TreeLabels(0), (std::vector<std::u16string>{u"Desktop", u"Documents", u"A:", u"C:", u"D:", u"E:",
                                                                u"F:", u"G:", u"H:", u"K:"}));
  const TreeItem desktop = window->FindTreeChild(0, u"Desktop");
  EXPECT_EQ(window->tree[desktop].data, u"/home/anna/Desktop");
  EXPECT_EQ(window->TreeLabels(desktop), std::vector<std::u16string>{u"Work"});  // never a dot-folder
  EXPECT_EQ(window->tree[window->FindTreeChild(0, u"A:")].image, 6);  // floppy
  EXPECT_EQ(window->tree[window->FindTreeChild(0, u"E:")].image, 4);  // removable

  const TreeItem c = window->FindTreeChild(0, u"C:");
  const TreeItem windows = window->FindTreeChild(c, u"Windows");
  EXPECT_EQ(browser.ItemPath(c), u"C:");
  EXPECT_EQ(browser.ItemPath(windows), u"C:\\Windows");
  EXPECT_EQ(browser.ItemPath(window->FindTreeChild(desktop, u"Work")), u"/home/anna/Desktop/Work");

  // Only the top level and its children exist until an expansion.
  EXPECT_TRUE(window->TreeLabels(windows).empty());
  browser.OnTreeExpanding(IDC_FOLDER_TREE, c);
  EXPECT_EQ(window->TreeLabels(windows), std::vector<std::u16string>{u"System32"});

  // OK without a selection: IDOK and an empty result.
  browser.OnCommand(IDOK);
  EXPECT_EQ(window->ended, IDOK);
  EXPECT_EQ(browser.GetResult(), u"");
}

TEST_F(FolderBrowserTest, TheStartingFolderIsOpenedPartByPartAndTheSelectionFillsThePath) {
  CFolderBrowserDlg browser(services);
  browser.SetTitle(u"Folders");
  browser.SetPrompt(u"Select the sync folder of Cloud Drive :");
  browser.SetStartFolder(u"c:\\program files\\Tool");
  browser.InitDialog(*window);
  EXPECT_EQ(window->caption, u"Folders");
  const TreeItem c = window->FindTreeChild(0, u"C:");
  const TreeItem programFiles = window->FindTreeChild(c, u"Program Files");
  const TreeItem tool = window->FindTreeChild(programFiles, u"Tool");
  EXPECT_TRUE(window->tree[c].expanded);
  EXPECT_TRUE(window->tree[programFiles].expanded);
  EXPECT_TRUE(window->tree[tool].expanded);
  EXPECT_EQ(window->scrolledToTop, (std::vector<TreeItem>{c, programFiles, tool}));
  EXPECT_EQ(window->at(IDC_FOLDER_PATH).text, u"");  // until the user selects

  browser.OnTreeSelChanged(IDC_FOLDER_TREE, tool);
  EXPECT_EQ(window->at(IDC_FOLDER_PATH).text, u"C:\\Program Files\\Tool");
  browser.OnTreeSelChanged(IDC_FOLDER_TREE, window->FindTreeChild(0, u"Documents"));
  EXPECT_EQ(window->at(IDC_FOLDER_PATH).text, u"/home/anna/Documents");
  browser.OnCommand(IDOK);
  EXPECT_EQ(browser.GetResult(), u"/home/anna/Documents");
}

TEST_F(FolderBrowserTest, AStartingFolderThatDoesNotExistIsIgnoredAndNobodyAtTheConsoleCancels) {
  CFolderBrowserDlg browser(services);
  browser.SetStartFolder(u"C:\\Nowhere");
  browser.InitDialog(*window);
  EXPECT_TRUE(window->scrolledToTop.empty());

  userAtConsole = false;
  FakeControls other(*mfc::FindDialogTemplate(IDD_FOLDER_BROWSER));
  CFolderBrowserDlg empty(services);
  empty.InitDialog(other);
  ASSERT_EQ(other.boxes.size(), 1u);
  EXPECT_EQ(other.boxes[0].text, u"Cannot get the correct environment parameter!");
  EXPECT_EQ(other.boxes[0].caption, u"Error");
  EXPECT_EQ(other.ended, IDCANCEL);
  EXPECT_TRUE(other.topLevel.empty());
}

}  // namespace
}  // namespace lockvane::mainapp
