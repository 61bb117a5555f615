#pragma once
// CLVAdvancedToolDlg (template 1000): the tool's main window. Its three
// buttons open the restore, format and rescue pages; the rescue page first
// gets its services installed, and Exit removes what this run installed.
#include <functional>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

constexpr int PAGE_RESTORE = 1100;
constexpr int PAGE_RESCUE = 1200;
constexpr int PAGE_FORMAT = 1300;
constexpr int kUpdateOfficialTimer = 100;

struct MainDialogHooks {
  // The page prepares itself: the number of keys it can work on (restore:
  // blank keys, format: keys with a password), -1 while busy; the rescue
  // page answers 1.
  std::function<int(int page)> preparePage;
  // Shows the page and returns when it ends.
  std::function<void(int page)> runPage;
  // Whether the main product runs ("LV4Service", or the main program).
  std::function<bool()> productServiceRunning;
  // Installing for the rescue page, and removing on Exit.
  std::function<void()> installForRescue;
  std::function<void()> removeInstalled;
  // A volume arrived or left: the page that is up looks again (the rescue
  // page scans for boxes, the others list their keys).
  std::function<void()> refreshPage;
  // Ends the page that is up, if it still is (update-official mode).
  std::function<void(int page)> endPage;
  // Restarts the machine (the shutdown privilege first); tests script it.
  std::function<void()> reboot;
};

class CLVAdvancedToolDlg : public lockvane::mainapp::DialogLogic {
 public:
  CLVAdvancedToolDlg(MainDialogHooks hooks, bool updateOfficial);

  void OnCommand(int id) override;
  void OnTimer(int id) override;
  // WM_ADVTOOL_REBOOT: asks whether to restart the machine now.
  void OnRebootPrompt();
  // WM_DEVICECHANGE for a volume that arrived or left.
  void OnDeviceChange();
  // WM_ADVTOOL_PAGE_DONE, from the restore page after its OK (whatever came
  // of it) or its Cancel: in update-official mode the tool ends.
  void OnPageDone();

 protected:
  void OnInitDialog() override;

 private:
  void showKeyPage(int page, int noKeyText);

  MainDialogHooks m_hooks;
  bool m_updateOfficial;
};

}  // namespace lockvane::advtool
