#pragma once
// Template 1100 of the advanced tool: restoring a backup onto a blank key.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_RESTORE_TOKEN = 1100;
constexpr int IDC_RT_BACKUP_GROUP = 1101;
constexpr int IDC_RT_KEY_GROUP = 1102;
constexpr int IDC_RT_PASSWORD_LABEL = 1103;
constexpr int IDC_RT_BACKUP_INFO = 1104;
constexpr int IDC_RT_HINT_LABEL = 1105;
constexpr int IDC_RT_KEY_LABEL = 1106;
constexpr int IDC_RT_BACKUP_PATH = 1107;
constexpr int IDC_RT_BROWSE = 1108;
constexpr int IDC_RT_PASSWORD = 1109;
constexpr int IDC_RT_HINT = 1110;
constexpr int IDC_RT_KEYS = 1111;
constexpr int IDC_RT_SHOW_HINT = 1112;

lockvane::mfc::DialogTemplate RestoreTokenDialogTemplate();

}  // namespace lockvane::advtool
