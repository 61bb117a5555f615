#pragma once
// CWelcomeDlg (template 196): shown once a key was set up. Enter and Esc do
// not close it; only "Start use" does, and it shows the console window. "Get
// APP" opens the phone-app window and leaves this one open.
#include <functional>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

// The program's version text the title is made from.
constexpr char kProgramVersionText[] = "4.2.14.909 (x64)";

// Major and minor numbers of a version text: its first two '.'-separated
// fields read as decimal numbers; 4 and 2 when either is not positive.
void WelcomeVersion(const char* versionText, int* major, int* minor);

class CWelcomeDlg : public DialogLogic {
 public:
  struct Owner {
    std::function<void()> showMainWindow;  // WM_SHOW_MAIN_WINDOW, posted
    std::function<void()> openGetApp;      // WM_OPEN_GET_APP, posted
  };

  explicit CWelcomeDlg(Owner owner);

  void OnCommand(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  Owner m_owner;
};

}  // namespace lockvane::mainapp
