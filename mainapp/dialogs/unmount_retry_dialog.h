#pragma once
// CUnmountRetryDlg (template 1400): a safety box would not lock. Retry or
// force the lock; cancel only when the caller allows it. Enter does nothing.
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

class CUnmountRetryDlg : public DialogLogic {
 public:
  // `letter` 0 when the box has none; with allowCancel 0, Esc and the close
  // box do nothing.
  CUnmountRetryDlg(char letter, int allowCancel);

  void OnCommand(int id) override;
  // Enter does nothing here, whichever button has the focus (Space presses it).
  bool OnKey(int virtualKey) override;

  // After IDOK: 0 retry, 1 force the lock.
  BYTE force() const { return m_force; }

 protected:
  void OnInitDialog() override;

 private:
  char m_letter;
  BYTE m_force = 0;
  int m_allowCancel;
};

}  // namespace lockvane::mainapp
