#pragma once
// CDeleteCloudSafetyboxPromptDlg (template 2890): confirms the deletion of a
// cloud safety box and asks whether its encrypted files stay. No is the
// default button.
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

class CDeleteCloudSafetyboxPromptDlg : public DialogLogic {
 public:
  CDeleteCloudSafetyboxPromptDlg();

  void OnCommand(int id) override;

  // After IDOK: 1 delete the box's files too, 0 keep them.
  int deleteFiles() const { return m_deleteFiles; }

 protected:
  void OnInitDialog() override;

 private:
  int m_deleteFiles = 1;
};

}  // namespace lockvane::mainapp
