#pragma once
// Template 1000 of the advanced tool: its main window with the three tools.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_ADVANCED_TOOL = 1000;
constexpr int IDC_MAKE_BACKUP_KEY = 1001;
constexpr int IDC_FORMAT_KEY = 1002;
constexpr int IDC_RECOVERY_TOOL = 1003;
constexpr int IDC_BACKUP_TITLE = 1004;
constexpr int IDC_BACKUP_TEXT = 1005;
constexpr int IDC_FORMAT_TITLE = 1006;
constexpr int IDC_FORMAT_TEXT = 1007;
constexpr int IDC_RECOVERY_TITLE = 1008;
constexpr int IDC_RECOVERY_TEXT = 1009;

lockvane::mfc::DialogTemplate MainDialogTemplate();

}  // namespace lockvane::advtool
