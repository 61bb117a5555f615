/*
 * Runs the format page. It lists keys that have a password and enables OK only when exactly one is
 * attached. On OK it hands FormatAttachedKey the backup folder plus callbacks that confirm with
 * the user, pick a backup file and allow an overwrite, then shows the outcome. m_busy blocks list
 * refreshes while the format runs.
 */
#include "advtool/dialogs/make_new_token_dialog.h"

#include "advtool/dialogs/templates/make_new_token_dialog.h"
#include "advtool/logic/key_jobs.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/strings/advtool_strings.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

CMakeNewTokenDlg::CMakeNewTokenDlg(std::u16string backupFolder)
    : DialogLogic(IDD_MAKE_NEW_TOKEN), m_backupFolder(std::move(backupFolder)) {}

void CMakeNewTokenDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2018));
  mainapp::StaticLook red;
  red.colour = 0x3233FF;  // RGB(0xFF, 0x33, 0x32)
  red.hasColour = true;
  c.SetLook(IDC_MN_WARNING, red);
  RefreshKeyList();
}

// Returns -1 while OK is being handled, so a refresh cannot reset the list mid-format. Only a
// count of exactly one is listed and selected. Zero or several keys grey the label and disable OK
// and the list. The list context is freed before returning, so only the index stored as item data
// remains.
int CMakeNewTokenDlg::RefreshKeyList() {
  if (m_busy) return -1;
  auto& c = controls();
  c.ResetContent(IDC_MN_KEYS);
  PendlinkContext* context = nullptr;
  DWORD indexes[32];
  const int count = ListFactoryKeys(&context, indexes, 32, LIST_KEYS_WITH_PASSWORD);
  mainapp::StaticLook look;
  if (count == 1) {
    QM_SetCurrentDrive(context, indexes[0]);
    c.AddString(IDC_MN_KEYS, text::Utf8ToUtf16(KeySerial(context)), static_cast<int>(indexes[0]));
    c.SetCurSel(IDC_MN_KEYS, 0);
    c.SetText(IDC_MN_KEY_LABEL, ToolText(2005));
  } else {
    look.colour = 0x646464;
    look.hasColour = true;
    c.SetText(IDC_MN_KEY_LABEL, ToolText(2007));
  }
  FreeKeyListContext(context);
  c.SetLook(IDC_MN_KEY_LABEL, look);
  c.Enable(IDOK, count == 1);
  c.Enable(IDC_MN_KEYS, count == 1);
  return count;
}

void CMakeNewTokenDlg::OnCommand(int id) {
  auto& c = controls();
  if (id == IDCANCEL) {
    c.EndDialog(IDCANCEL);
    return;
  }
  // Besides a disabled OK, Enter with no selection is ignored.
  if (id != IDOK || !c.IsEnabled(IDOK) || c.GetCurSel(IDC_MN_KEYS) < 0) return;
  m_busy = true;
  c.SetWaitCursor(true);
  FormatQuestions questions;
  // The callbacks capture the controls by reference. They live in the local FormatQuestions, which
  // is only used inside the FormatAttachedKey call below.
  questions.confirmBackupFirst = [&c] {
    return c.MessageBox(ToolText(2021), u"Message", MB_OKCANCEL | MB_ICONINFORMATION, true) == IDOK;
  };
  // Without a chooser, the backup file answer is an empty path.
  questions.chooseBackupFile = [this] { return m_chooser ? m_chooser() : std::u16string(); };
  questions.confirmOverwrite = [&c](const std::u16string&) {
    return c.MessageBox(ToolText(2024), u"Message", MB_YESNO | MB_ICONQUESTION, true) == IDYES;
  };
  std::u16string written;
  const FormatOutcome outcome = FormatAttachedKey(m_backupFolder, questions, &written);
  c.SetWaitCursor(false);
  m_busy = false;
  // kCancelled shows nothing and keeps the page open. Only kDone ends the dialog, with IDOK.
  switch (outcome) {
    case FormatOutcome::kNotWritable:
    case FormatOutcome::kFormatFailed:
      c.MessageBox(ToolText(2022), u"Message", MB_ICONERROR, true);
      break;
    case FormatOutcome::kBackupFailed:
      c.MessageBox(ToolText(2025), u"Message", MB_ICONERROR, true);
      break;
    case FormatOutcome::kNoSingleKey:
      c.MessageBox(ToolText(2007), u"Message", MB_ICONEXCLAMATION, true);
      break;
    case FormatOutcome::kCancelled:
      break;
    case FormatOutcome::kDone:
      c.MessageBox(ToolText(2023), u"Message", MB_ICONINFORMATION, true);
      c.EndDialog(IDOK);
      break;
  }
}

}  // namespace lockvane::advtool
