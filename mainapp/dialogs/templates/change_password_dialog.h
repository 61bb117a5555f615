/*
 * Numbers 1301 to 1310 name the group, three labels, three edits, two marks and the backup check
 * box of dialog 1300, all placed by ChangePasswordDialogTemplate.
 */
#pragma once
// Template 1300: the new master password, its confirmation and hint.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_CHANGE_PASSWORD = 1300;
constexpr int IDC_CHANGE_GROUP = 1301;
constexpr int IDC_CHANGE_NEW_LABEL = 1302;
constexpr int IDC_CHANGE_CONFIRM_LABEL = 1303;
constexpr int IDC_CHANGE_HINT_LABEL = 1304;
constexpr int IDC_CHANGE_NEW_EDIT = 1305;
constexpr int IDC_CHANGE_CONFIRM_EDIT = 1306;
constexpr int IDC_CHANGE_HINT_EDIT = 1307;
constexpr int IDC_CHANGE_NEW_MARK = 1308;
constexpr int IDC_CHANGE_CONFIRM_MARK = 1309;
constexpr int IDC_CHANGE_BACKUP_CHECK = 1310;

lockvane::mfc::DialogTemplate ChangePasswordDialogTemplate();

}  // namespace lockvane::mainapp
