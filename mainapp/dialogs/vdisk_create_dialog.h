#pragma once
// CVDiskCreateDlg (template 1700): where a new safety box goes. The drive
// list rebuild fills the disk choice and the state of every cloud service;
// the Create command shows the dialog and reads the chosen disk or service
// and the letter. The dialog itself creates nothing.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

enum CloudServiceState : BYTE {
  CLOUD_SERVICE_ABSENT = 0,     // its client was not found: button disabled
  CLOUD_SERVICE_AVAILABLE = 1,  // a box can be made
  CLOUD_SERVICE_CREATED = 2,    // its box exists
};

// Item data of the disk choice "Cloud Safetybox", and the chosen item of the
// Customize button.
constexpr int kCloudItem = 255;
constexpr int kFirstCloudServiceItem = 26;  // 26 + CloudServiceId
constexpr int kBaiduItem = 254;
constexpr int kBaiduState = 9;              // index of Baidu's state

class CVDiskCreateDlg : public DialogLogic {
 public:
  // Free letters C to Z, NUL-terminated (26 bytes); tests replace it.
  using FreeLetters = std::function<void(char letters[26])>;

  CVDiskCreateDlg();

  void SetFreeLetters(FreeLetters freeLetters) { m_freeLetters = std::move(freeLetters); }

  // Filled by the drive list rebuild, whether the window exists or not; a
  // window made later starts with them.
  void ResetDisks();
  void AddDisk(const std::u16string& label, int itemData);
  void SetServiceState(int index, BYTE state) { m_states.at(index) = state; }
  // After a rebuild: an open window selects the first disk again.
  void DisksRebuilt();
  BYTE serviceState(int index) const { return m_states.at(index); }

  // What the Create command does before each showing: texts, tips, the
  // first disk selected, the chosen item back to 255. A new window does it
  // when it opens.
  void PrepareToShow();
  void UpdateTexts();
  void UpdateCloudButtonTips();
  void OnDiskSelectionChanged();
  void SetChosenItem(int item) { m_chosenItem = item; }

  void OnCommand(int id) override;
  // The disk choice's selection changed (CBN_SELCHANGE of 1702).
  void OnSelectionChange(int id) override;

  // Results, read after the dialog ended with IDOK (also once its window is
  // gone: they are kept when it closes).
  int chosenItem() const { return m_chosenItem; }
  // Item data of the selected disk, -1 when the list is empty.
  int SelectedDiskItem();
  // 0 for "Auto", else the letter of the selected item.
  char SelectedLetter();

  // Heights of the client area of the two forms.
  int fullHeight() const { return m_fullHeight; }
  int compactHeight() const { return m_compactHeight; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnCloudButton(int stateIndex, int item);

  int m_fullHeight = 0;
  int m_compactHeight = 0;
  int m_okHeight = 0;
  int m_okWidth = 0;
  int m_width = 0;
  int m_chosenItem = kCloudItem;
  std::array<BYTE, 10> m_states{};
  std::vector<std::pair<std::u16string, int>> m_disks;
  int m_keptDiskItem = -1;
  char m_keptLetter = 0;
  FreeLetters m_freeLetters;
};

}  // namespace lockvane::mainapp
