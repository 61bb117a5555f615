/*
 * Runs the password prompt. OnInitDialog labels the controls, hides the hint fields, drops the
 * hint button when no hint was set, and caps input at 32 units. OK reads the edit into m_password
 * through ReadPassword and closes only when that count is above zero. Cancel, a successful OK and
 * OnDestroy each blank the edit so no typed text stays in the control. The hint button shows or
 * hides the hint label and edit together, keyed on the label's visibility.
 */
#include "mainapp/dialogs/password_dialog.h"

#include <cstring>

#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

CPasswordDlg::CPasswordDlg() : DialogLogic(IDD_PASSWORD) { std::memset(m_hint, 0, sizeof m_hint); }

void CPasswordDlg::SetHint(const char16_t* hint) {
  // Clearing the whole 33-unit field first leaves a NUL after any copy of up to 32 units, and
  // leaves an empty hint when hint is null.
  std::memset(m_hint, 0, sizeof m_hint);
  if (hint != nullptr) lockvane::text::U16CopyToField(m_hint, 33, std::u16string_view(hint, lockvane::text::U16Length(hint, 32)));
}

void CPasswordDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_PASSWORD_CAPTION));
  c.SetText(IDC_PASSWORD_LABEL, Text(IDS_PASSWORD_LABEL));
  c.SetText(IDC_PASSWORD_HINT_LABEL, Text(IDS_HINT_LABEL));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  c.Show(IDC_PASSWORD_HINT_LABEL, false);
  c.Show(IDC_PASSWORD_HINT_EDIT, false);
  if (m_hint[0] != 0) {
    c.SetText(IDC_PASSWORD_HINT_EDIT, m_hint);
  } else {
    c.Show(IDC_HINT_BUTTON, false);
  }
  c.SetText(IDC_HINT_BUTTON, u"");
  c.SetIcons(IDC_HINT_BUTTON, IDI_HINT, 0, 0, IconAlignment::Left);
  c.SetButtonLook(IDC_HINT_BUTTON, ButtonLook{.hoverBackShade = 20});
  c.SetToolTip(IDC_HINT_BUTTON, Text(IDS_SHOW_HINT));
  c.LimitText(IDC_PASSWORD_EDIT, 32);
  c.SetFocus(IDC_PASSWORD_EDIT);
  c.SetTimer(kForegroundTimer, 300);
}

void CPasswordDlg::OnCommand(int id) {
  switch (id) {
    case IDOK:
      OnPasswordOk();
      break;
    case IDCANCEL:
      controls().SetText(IDC_PASSWORD_EDIT, u"");
      controls().EndDialog(IDCANCEL);
      break;
    case IDC_HINT_BUTTON:
      OnHintToggle();
      break;
    default:
      break;
  }
}

void CPasswordDlg::OnTimer(int id) { BringToFrontOnTimer(id); }

void CPasswordDlg::OnPasswordOk() {
  DialogControls& c = controls();
  // With nothing typed, the dialog stays open, shows an error and puts focus back in the edit.
  if (ReadPassword(IDC_PASSWORD_EDIT, m_password) > 0) {
    c.SetText(IDC_PASSWORD_EDIT, u"");
    c.EndDialog(IDOK);
    return;
  }
  c.MessageBox(Text(IDS_INCORRECT_PASSWORD), kMessageCaption, MB_ICONERROR, true);
  c.SetFocus(IDC_PASSWORD_EDIT);
}

void CPasswordDlg::OnHintToggle() {
  DialogControls& c = controls();
  const bool show = !c.IsVisible(IDC_PASSWORD_HINT_LABEL);
  c.Show(IDC_PASSWORD_HINT_LABEL, show);
  c.Show(IDC_PASSWORD_HINT_EDIT, show);
  c.SetFocus(IDC_PASSWORD_EDIT);
}

void CPasswordDlg::OnDestroy() { controls().SetText(IDC_PASSWORD_EDIT, u""); }

}  // namespace lockvane::mainapp
