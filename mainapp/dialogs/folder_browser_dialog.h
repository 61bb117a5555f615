#pragma once
// CFolderBrowserDlg (template 1800): picks a folder from a tree of the
// console user's desktop, documents and home folders and the machine's
// drives, each opened folder by folder (the boxes' own $QMLV folders left
// out). The program runs as root, so the tree is
// built from what the console user may open, never from root's view.
//
// The same tree picks files: a file to open (the tree shows the files of
// one extension beside the folders) or a file to save (a name typed into
// the path field, in the folder selected).
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

struct FolderBrowserServices {
  // The console user's desktop and documents folders; false when nobody is
  // at the console.
  std::function<bool(std::u16string* desktop, std::u16string* documents)> userFolders;
  // The console user's home, shown as a root after the two folders (sync
  // folders such as ~/MySync live there); none when unset or false.
  std::function<bool(std::u16string* home)> userHome;
  // Every drive letter and its type (GetDriveType's numbers).
  std::function<std::vector<std::pair<char, unsigned>>()> drives;
  // The sub-folders of a folder the console user may open, in the order
  // found; false when the folder cannot be listed for the user.
  std::function<bool(const std::u16string& folder, std::vector<std::u16string>* names)> subfolders;
  // The console user may see the folder.
  std::function<bool(const std::u16string& folder)> exists;
  // The files of a folder, in the order found (file modes only).
  std::function<bool(const std::u16string& folder, std::vector<std::u16string>* names)> files;

  static FolderBrowserServices Defaults();
};

enum class BrowseMode { kFolder, kOpenFile, kSaveFile };

class CFolderBrowserDlg : public DialogLogic {
 public:
  explicit CFolderBrowserDlg(FolderBrowserServices services = FolderBrowserServices::Defaults());

  // Picks a file instead: only files whose extension is `extension` (without
  // its dot, any case; empty for every file) are shown, and a name typed to
  // save without an extension gets it.
  void SetFileMode(BrowseMode mode, std::u16string extension);
  // Texts of a program with its own tables: OK and Cancel, and the question
  // before a file to save replaces one (empty: it replaces without asking).
  void SetButtonTexts(std::u16string ok, std::u16string cancel) {
    m_okText = std::move(ok);
    m_cancelText = std::move(cancel);
  }
  void SetOverwriteQuestion(std::u16string question) { m_overwrite = std::move(question); }
  // What the person is told when the folder of a typed file to save cannot
  // be used (it is missing, or its path goes through a link); empty: the
  // picker only opens what it can of that path.
  void SetFolderRefusal(std::u16string text) { m_folderRefusal = std::move(text); }
  // A program with its own language setting: the text offset the names of
  // the desktop and documents roots load at (the main program's otherwise).
  void SetTextOffset(int offset) { m_textOffset = offset; }
  // Icon resources of a program with its own numbers, in the order desktop,
  // documents, folder, fixed, removable, CD-ROM and floppy drive, then file.
  void SetImages(std::vector<int> icons) { m_images = std::move(icons); }

  // Set before the run; unset ones take their defaults.
  void SetTitle(std::u16string title) { m_title = std::move(title); }
  void SetPrompt(std::u16string prompt) { m_prompt = std::move(prompt); }
  void SetStartFolder(std::u16string folder) { m_start = std::move(folder); }
  std::u16string GetResult() const { return m_result; }

  void OnCommand(int id) override;
  void OnTreeExpanding(int id, TreeItem item) override;
  void OnTreeSelChanged(int id, TreeItem item) override;

  // The full path of a tree item (the tests' and the selection's).
  std::u16string ItemPath(TreeItem item);

 protected:
  void OnInitDialog() override;

 private:
  void addSubfolders(TreeItem item);
  TreeItem openChildNamed(TreeItem item, const std::u16string& name);
  void buildTree();
  bool openHostStart(const std::vector<TreeItem>& roots);
  bool acceptFile();
  bool wanted(const std::u16string& file) const;

  FolderBrowserServices m_services;
  std::optional<std::u16string> m_title;
  std::optional<std::u16string> m_prompt;
  std::optional<std::u16string> m_start;
  std::u16string m_desktop;
  std::u16string m_documents;
  std::u16string m_home;
  std::u16string m_result;
  BrowseMode m_mode = BrowseMode::kFolder;
  std::u16string m_extension;
  std::optional<std::u16string> m_okText;
  std::optional<std::u16string> m_cancelText;
  std::u16string m_overwrite;
  std::u16string m_folderRefusal;
  std::vector<int> m_images;
  std::optional<int> m_textOffset;
  std::set<TreeItem> m_fileItems;
  TreeItem m_selected = 0;
};

}  // namespace lockvane::mainapp
