/*
 * Sets up the delete-cloud-safety-box prompt's texts with the preserve box unchecked, then turns
 * the user's answer into the dialog's result and m_deleteFiles. Only Yes with the box checked sets
 * it to 0. No ends with IDCANCEL and leaves it at 1.
 */
#include "mainapp/dialogs/delete_cloud_prompt_dialog.h"

#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

CDeleteCloudSafetyboxPromptDlg::CDeleteCloudSafetyboxPromptDlg() : DialogLogic(IDD_DELETE_CLOUD_PROMPT) {}

void CDeleteCloudSafetyboxPromptDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(u"");
  c.SetText(IDC_DELETE_QUESTION, Text(IDS_DELETE_CLOUD_QUESTION));
  c.SetText(IDOK, Text(IDS_YES));
  c.SetText(IDCANCEL, Text(IDS_NO));
  c.SetText(IDC_DELETE_PRESERVE, FormatText(IDS_PRESERVE_CLOUD_FILES, u"$LockvaneSafetybox"));
  c.SetCheck(IDC_DELETE_PRESERVE, false);
  m_deleteFiles = 1;
}

void CDeleteCloudSafetyboxPromptDlg::OnCommand(int id) {
  if (id == IDOK) {
    if (controls().GetCheck(IDC_DELETE_PRESERVE)) m_deleteFiles = 0;
    controls().EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    controls().EndDialog(IDCANCEL);
  }
}

}  // namespace lockvane::mainapp
