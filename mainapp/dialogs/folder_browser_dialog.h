#pragma once
// CFolderBrowserDlg (template 1800): picks a folder from a tree of the
// console user's desktop and documents folders and the machine's drives,
// each opened folder by folder. The program runs as root, so the tree is
// built from what the console user may open, never from root's view.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

struct FolderBrowserServices {
  // The console user's desktop and documents folders; false when nobody is
  // at the console.
  std::function<bool(std::u16string* desktop, std::u16string* documents)> userFolders;
  // Every drive letter and its type (GetDriveType's numbers).
  std::function<std::vector<std::pair<char, unsigned>>()> drives;
  // The sub-folders of a folder the console user may open, in the order
  // found; false when the folder cannot be listed for the user.
  std::function<bool(const std::u16string& folder, std::vector<std::u16string>* names)> subfolders;
  // The console user may see the folder.
  std::function<bool(const std::u16string& folder)> exists;

  static FolderBrowserServices Defaults();
};

class CFolderBrowserDlg : public DialogLogic {
 public:
  explicit CFolderBrowserDlg(FolderBrowserServices services = FolderBrowserServices::Defaults());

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

  FolderBrowserServices m_services;
  std::optional<std::u16string> m_title;
  std::optional<std::u16string> m_prompt;
  std::optional<std::u16string> m_start;
  std::u16string m_desktop;
  std::u16string m_documents;
  std::u16string m_result;
};

}  // namespace lockvane::mainapp
