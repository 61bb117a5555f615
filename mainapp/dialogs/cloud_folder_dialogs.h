#pragma once
// The cloud commands' two helpers. CSelectSyncFolderPathDlg (template 1830)
// picks one of a client's several sync folders; it ends by itself, without
// a window, when none of them exists. CSetUserDefineCloudSafetyboxDlg
// (template 1810) asks the name and the sync folder of a user-defined cloud
// box (kind 255) or of the Baidu box (kind 254, the name fixed).
#include <functional>
#include <string>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::mainapp {

// The pieces of a folder list ("A|B|"), empty ones skipped.
std::vector<std::u16string> SplitFolderList(const std::u16string& list);

class CSelectSyncFolderPathDlg : public DialogLogic {
 public:
  // `exists`: the folder is there for the console user.
  explicit CSelectSyncFolderPathDlg(std::function<bool(const std::u16string&)> exists);
  void SetFolderList(std::u16string list) { m_list = std::move(list); }
  // The listed folders that exist, in list order (the window shows these).
  std::vector<std::u16string> ExistingFolders() const;
  const std::u16string& chosenFolder() const { return m_chosen; }

  void OnCommand(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  std::function<bool(const std::u16string&)> m_exists;
  std::u16string m_list;
  std::u16string m_chosen;
};

constexpr int CLOUD_KIND_BAIDU = 254;
constexpr int CLOUD_KIND_CUSTOM = 255;

struct UserCloudServices {
  // The folder browser (title, prompt): false when the user cancelled.
  std::function<bool(const std::u16string&, const std::u16string&, std::u16string*)> chooseFolder;
  // Empty when the folder may hold the box, else why not (shown to the user).
  std::function<std::u16string(const std::u16string& folder)> checkFolder;
  static UserCloudServices Defaults();
};

class CSetUserDefineCloudSafetyboxDlg : public DialogLogic {
 public:
  explicit CSetUserDefineCloudSafetyboxDlg(UserCloudServices services = UserCloudServices::Defaults());
  void SetKind(int kind) { m_kind = kind; }
  void GetResult(std::u16string& name, std::u16string& folder) const {
    name = m_name;
    folder = m_folder;
  }

  void OnCommand(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  void updateTexts();
  void onOK();

  UserCloudServices m_services;
  int m_kind = CLOUD_KIND_CUSTOM;
  std::u16string m_name;
  std::u16string m_folder;
};

// The text number that tells the user why a folder may not hold the box; 0
// when it may.
int SyncFolderProblemText(userfolders::SyncFolderCheck check);

// Letters of any script and digits only (what the name of a box may hold).
bool IsBoxNameCharacter(char16_t c);
// A folder's one trailing separator goes, unless it is the whole path:
// D:\Sync\ becomes D:\Sync, C:\ becomes C:, "\" stays.
std::u16string TrimFolderSeparator(std::u16string folder);

}  // namespace lockvane::mainapp
