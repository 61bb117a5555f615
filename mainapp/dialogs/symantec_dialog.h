#pragma once
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

// SymantecDlg (template 237): warns that Symantec Endpoint Protection is
// installed. OK stores when the warning was shown, or that it is never to be
// shown again, in "CheckTime"; Esc and the close box store nothing.
class SymantecDlg : public DialogLogic {
 public:
  SymantecDlg();

  void OnCommand(int id) override;

  int neverAgain() const { return m_neverAgain; }

 protected:
  void OnInitDialog() override;

 private:
  int m_neverAgain = 0;
};

// The value OK stores in "CheckTime": 1 for never again, else `nowSeconds`.
LONGLONG SymantecCheckTimeValue(int neverAgain, LONGLONG nowSeconds);
// The current UTC time in whole seconds since 1601-01-01.
LONGLONG CurrentCheckTimeSeconds();
// Writes "CheckTime" (8 bytes, REG_BINARY) under HKLM "SOFTWARE\Quelmar\Lockvane4";
// failures are ignored.
void WriteCheckTime(LONGLONG value);

}  // namespace lockvane::mainapp
