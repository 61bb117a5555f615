#pragma once
// Template 1100: the master password (or backup-file password) prompt.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_PASSWORD = 1100;
constexpr int IDC_PASSWORD_EDIT = 1101;
constexpr int IDC_PASSWORD_LABEL = 1102;
constexpr int IDC_PASSWORD_HINT_LABEL = 1103;
constexpr int IDC_PASSWORD_HINT_EDIT = 1104;
constexpr int IDC_HINT_BUTTON = 1105;       // also the hidden button of template 2810
constexpr int IDI_PASSWORD = 132;
constexpr int IDI_HINT = 165;

lockvane::mfc::DialogTemplate PasswordDialogTemplate();

}  // namespace lockvane::mainapp
