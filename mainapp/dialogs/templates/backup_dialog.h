#pragma once
// Template 1600: where a backup of the key goes and, under "Advanced", the
// password that protects it.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_BACKUP = 1600;
constexpr int IDC_BACKUP_PATH_GROUP = 1601;
constexpr int IDC_BACKUP_PASSWORD_GROUP = 1602;
constexpr int IDC_BACKUP_PASSWORD_LABEL = 1603;
constexpr int IDC_BACKUP_CONFIRM_LABEL = 1604;
constexpr int IDC_BACKUP_HINT_LABEL = 1605;
constexpr int IDC_BACKUP_PATH_EDIT = 1606;
constexpr int IDC_BACKUP_BROWSE = 1607;
constexpr int IDC_BACKUP_PASSWORD_EDIT = 1608;
constexpr int IDC_BACKUP_CONFIRM_EDIT = 1609;
constexpr int IDC_BACKUP_HINT_EDIT = 1610;
constexpr int IDC_BACKUP_ADVANCED = 1611;
constexpr int IDC_BACKUP_USE_MASTER = 1612;
constexpr int IDC_BACKUP_PASSWORD_MARK = 1613;
constexpr int IDC_BACKUP_CONFIRM_MARK = 1614;

lockvane::mfc::DialogTemplate BackupDialogTemplate();

}  // namespace lockvane::mainapp
