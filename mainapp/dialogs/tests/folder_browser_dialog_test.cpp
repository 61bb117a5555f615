// The folder browser over a made-up machine: the console user's two
// folders, the drives, lazy sub-folders and the starting folder.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "core/records/pc_settings.h"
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
    services.files = [this](const std::u16string& folder, std::vector<std::u16string>* names) {
      auto it = files.find(folder);
      if (it == files.end()) return folders.count(folder) != 0;
      *names = it->second;
      return true;
    };
    window = std::make_unique<FakeControls>(*mfc::FindDialogTemplate(IDD_FOLDER_BROWSER));
  }
  std::map<std::u16string, std::vector<std::u16string>> files;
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

// The two roots carry the program's names for them in its language, not
// their folders' names; a program with its own setting gives its offset.
TEST_F(FolderBrowserTest, TheRootsAreNamedInTheProgramsLanguage) {
  const DWORD saved = g_language;
  const struct {
    DWORD language;
    std::optional<int> offset;
    std::vector<std::u16string> roots;
  } cases[] = {
      {0, {}, {u"Desktop", u"Documents"}},
      {1, {}, {u"桌面", u"文件"}},
      {2, {}, {u"桌面", u"文档"}},
      {0, 2000, {u"桌面", u"文档"}},
  };
  for (const auto& c : cases) {
    g_language = c.language;
    CFolderBrowserDlg browser(services);
    if (c.offset) browser.SetTextOffset(*c.offset);
    FakeControls shown(*mfc::FindDialogTemplate(IDD_FOLDER_BROWSER));
    browser.InitDialog(shown);
    const std::vector<std::u16string> labels = shown.TreeLabels(0);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(std::vector<std::u16string>(labels.begin(), labels.begin() + 2), c.roots) << c.language;
    EXPECT_EQ(shown.tree[shown.FindTreeChild(0, c.roots[1])].data, u"/home/anna/Documents");
  }
  g_language = saved;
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

// Picking a file to open: only files of the extension show beside the
// folders, a host starting folder outside the user's two folders becomes a
// root of its own, and OK takes only a file (on a folder it opens it).
TEST_F(FolderBrowserTest, AFileToOpenIsOneOfTheExtensionShown) {
  folders[u"/srv/tool/Data"] = {u"Old"};
  folders[u"/srv/tool/Data/Old"] = {};
  files[u"/srv/tool/Data"] = {u"a.lvb", u"notes.txt", u"B.LVB", u".hidden.lvb", u"lvb"};
  files[u"/srv/tool/Data/Old"] = {u"c.lvb"};
  files[u"C:"] = {u"d.lvb"};
  CFolderBrowserDlg browser(services);
  browser.SetFileMode(BrowseMode::kOpenFile, u"lvb");
  browser.SetButtonTexts(u"Open", u"Close");
  browser.SetImages({1, 2, 3, 4, 5, 6, 7, 8});
  browser.SetStartFolder(u"/srv/tool/Data");
  browser.InitDialog(*window);
  EXPECT_EQ(window->at(IDOK).text, u"Open");
  EXPECT_EQ(window->at(IDCANCEL).text, u"Close");
  EXPECT_EQ(window->treeImages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(window->at(IDC_FOLDER_PATH).readOnly);
  const TreeItem data = window->FindTreeChild(0, u"Data");
  ASSERT_NE(data, 0u);
  EXPECT_EQ(window->tree[data].data, u"/srv/tool/Data");
  EXPECT_TRUE(window->tree[data].expanded);
  EXPECT_EQ(window->scrolledToTop, std::vector<TreeItem>{data});
  EXPECT_EQ(window->TreeLabels(data), (std::vector<std::u16string>{u"Old", u"a.lvb", u"B.LVB"}));
  EXPECT_EQ(window->tree[window->FindTreeChild(data, u"a.lvb")].image, 7);
  const TreeItem c = window->FindTreeChild(0, u"C:");
  EXPECT_EQ(window->TreeLabels(c), (std::vector<std::u16string>{u"Program Files", u"Windows", u"d.lvb"}));

  // A folder selected: OK opens it and the dialog stays.
  const TreeItem old = window->FindTreeChild(data, u"Old");
  browser.OnTreeSelChanged(IDC_FOLDER_TREE, old);
  browser.OnCommand(IDOK);
  EXPECT_FALSE(window->ended.has_value());
  EXPECT_TRUE(window->tree[old].expanded);
  browser.OnTreeSelChanged(IDC_FOLDER_TREE, window->FindTreeChild(old, u"c.lvb"));
  EXPECT_EQ(window->at(IDC_FOLDER_PATH).text, u"/srv/tool/Data/Old/c.lvb");
  browser.OnCommand(IDOK);
  EXPECT_EQ(window->ended, IDOK);
  EXPECT_EQ(browser.GetResult(), u"/srv/tool/Data/Old/c.lvb");
}

// The console user's home is a root of its own (a sync folder such as
// ~/MySync lives there) and a start there opens below it, in folder mode as
// in file modes; the boxes' $QMLV folders are never offered.
TEST_F(FolderBrowserTest, TheHomeIsARootAndTheBoxesFolderIsLeftOut) {
  services.userHome = [](std::u16string* home) {
    *home = u"/home/anna";
    return true;
  };
  folders[u"/home/anna"] = {u"MySync", u"Desktop", u".cache"};
  folders[u"/home/anna/MySync"] = {u"Shared"};
  folders[u"/home/anna/MySync/Shared"] = {};
  folders[u"C:"] = {u"$QMLV", u"Program Files", u"Windows"};
  folders[u"E:"] = {u"$qmlv", u"Photos"};
  CFolderBrowserDlg browser(services);
  browser.SetStartFolder(u"/home/anna/MySync/Shared");
  browser.InitDialog(*window);
  EXPECT_EQ(window->TreeLabels(0), (std::vector<std::u16string>{u"Desktop", u"Documents", u"anna", u"A:", u"C:", u"D:",
                                                                u"E:", u"F:", u"G:", u"H:", u"K:"}));
  const TreeItem home = window->FindTreeChild(0, u"anna");
  const TreeItem sync = window->FindTreeChild(home, u"MySync");
  const TreeItem shared = window->FindTreeChild(sync, u"Shared");
  EXPECT_EQ(window->scrolledToTop, (std::vector<TreeItem>{home, sync, shared}));
  EXPECT_EQ(browser.ItemPath(shared), u"/home/anna/MySync/Shared");
  EXPECT_EQ(window->TreeLabels(window->FindTreeChild(0, u"C:")),
            (std::vector<std::u16string>{u"Program Files", u"Windows"}));
  EXPECT_EQ(window->TreeLabels(window->FindTreeChild(0, u"E:")), std::vector<std::u16string>{u"Photos"});
  browser.OnTreeSelChanged(IDC_FOLDER_TREE, sync);
  browser.OnCommand(IDOK);
  EXPECT_EQ(browser.GetResult(), u"/home/anna/MySync");
}

// A starting folder inside the user's documents opens below that root.
TEST_F(FolderBrowserTest, AHostStartingFolderInsideTheUsersFoldersOpensBelowIt) {
  folders[u"/home/anna/Documents"] = {u"Keys"};
  folders[u"/home/anna/Documents/Keys"] = {};
  files[u"/home/anna/Documents/Keys"] = {u"k.lvb"};
  CFolderBrowserDlg browser(services);
  browser.SetFileMode(BrowseMode::kOpenFile, u"lvb");
  browser.SetStartFolder(u"/home/anna/Documents/Keys");
  browser.InitDialog(*window);
  const TreeItem documents = window->FindTreeChild(0, u"Documents");
  const TreeItem keys = window->FindTreeChild(documents, u"Keys");
  EXPECT_EQ(window->scrolledToTop, (std::vector<TreeItem>{documents, keys}));
  EXPECT_EQ(window->TreeLabels(keys), std::vector<std::u16string>{u"k.lvb"});
  EXPECT_EQ(window->FindTreeChild(0, u"Keys"), 0u);  // no root of its own
}

// Saving: the path field takes a name; a folder chosen in the tree keeps
// it; the extension is added; an existing file is replaced only on Yes; a
// folder that is not there, or a name that is a folder, keeps the dialog.
TEST_F(FolderBrowserTest, AFileToSaveIsTypedInAFolderThatExists) {
  files[u"/home/anna/Desktop/Work"] = {u"plan.txt"};
  const struct {
    std::u16string typed;
    TreeItem (*select)(FakeControls&);  // a folder or file chosen after typing, or none
    std::vector<int> answers;
    std::u16string result;  // empty: the dialog stays
  } cases[] = {
      {u"out", [](FakeControls& w) { return w.FindTreeChild(w.FindTreeChild(0, u"Desktop"), u"Work"); }, {},
       u"/home/anna/Desktop/Work/out.txt"},
      {u"C:\\Windows\\copy.bin", nullptr, {}, u"C:\\Windows\\copy.bin"},
      {u"/home/anna/Desktop/Work/plan.txt", nullptr, {IDNO}, u""},
      {u"/home/anna/Desktop/Work/plan.txt", nullptr, {IDYES}, u"/home/anna/Desktop/Work/plan.txt"},
      {u"plan", [](FakeControls& w) { return w.FindTreeChild(w.FindTreeChild(0, u"Desktop"), u"Work"); }, {IDYES},
       u"/home/anna/Desktop/Work/plan.txt"},
      // A doubled separator at the seam is one in the result.
      {u"/home/anna/Desktop//secret", nullptr, {}, u"/home/anna/Desktop/secret.txt"},
      {u"C:\\Windows\\\\copy.bin", nullptr, {}, u"C:\\Windows\\copy.bin"},
      {u"C:\\Nowhere\\x.txt", nullptr, {}, u""},
      {u"C:\\Windows", nullptr, {}, u""},
      {u"", nullptr, {}, u""},
  };
  for (const auto& k : cases) {
    FakeControls w(*mfc::FindDialogTemplate(IDD_FOLDER_BROWSER));
    CFolderBrowserDlg browser(services);
    browser.SetFileMode(BrowseMode::kSaveFile, u"txt");
    browser.SetOverwriteQuestion(u"Replace it?");
    browser.InitDialog(w);
    EXPECT_FALSE(w.at(IDC_FOLDER_PATH).readOnly);
    EXPECT_EQ(w.focus, IDC_FOLDER_PATH);
    w.Type(IDC_FOLDER_PATH, k.typed);
    if (k.select != nullptr) browser.OnTreeSelChanged(IDC_FOLDER_TREE, k.select(w));
    for (int a : k.answers) w.answers.push_back(a);
    const std::string typed(k.typed.begin(), k.typed.end());
    browser.OnCommand(IDOK);
    EXPECT_EQ(w.boxes.size(), k.answers.size()) << typed;
    if (!w.boxes.empty()) {
      EXPECT_EQ(w.boxes[0].text, u"Replace it?");
    }
    if (k.result.empty()) {
      EXPECT_FALSE(w.ended.has_value()) << typed;
    } else {
      EXPECT_EQ(w.ended, IDOK) << typed;
      EXPECT_EQ(browser.GetResult(), k.result) << typed;
    }
  }
}

}  // namespace
}  // namespace lockvane::mainapp
