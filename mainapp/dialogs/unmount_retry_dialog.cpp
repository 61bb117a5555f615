/*
 * Asks, after a lock failed, whether to retry or force it. The drive letter fills the caption and
 * text, both buttons end the dialog with IDOK, and m_force tells the two apart.
 */
#include "mainapp/dialogs/unmount_retry_dialog.h"

#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/mfc/win_messages.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

CUnmountRetryDlg::CUnmountRetryDlg(char letter, int allowCancel)
    : DialogLogic(IDD_UNMOUNT_RETRY), m_letter(letter), m_allowCancel(allowCancel) {}

void CUnmountRetryDlg::OnInitDialog() {
  DialogControls& c = controls();
  // Going through unsigned char keeps a letter above 127 from being passed to the format as a
  // negative number.
  const int letter = static_cast<unsigned char>(m_letter);
  c.SetCaption(FormatText(IDS_LOCK_FAILED_CAPTION, letter));
  c.SetText(IDC_UNMOUNT_TEXT, FormatText(IDS_LOCK_FAILED_TEXT, letter, letter));
  c.SetText(IDC_UNMOUNT_RETRY, Text(IDS_RETRY));
  c.SetText(IDC_UNMOUNT_FORCE, Text(IDS_FORCE_LOCK));
}

bool CUnmountRetryDlg::OnKey(int virtualKey) { return virtualKey == lockvane::mfc::VK_RETURN; }

void CUnmountRetryDlg::OnCommand(int id) {
  switch (id) {
    case IDC_UNMOUNT_RETRY:
      m_force = 0;
      controls().EndDialog(IDOK);
      break;
    case IDC_UNMOUNT_FORCE:
      m_force = 1;
      controls().EndDialog(IDOK);
      break;
    case IDCANCEL:
      // With allowCancel 0, Esc and the close box leave the dialog open.
      if (m_allowCancel != 0) controls().EndDialog(IDCANCEL);
      break;
    default:  // IDOK (Enter) is ignored
      break;
  }
}

}  // namespace lockvane::mainapp
