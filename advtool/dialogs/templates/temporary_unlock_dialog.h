#pragma once
// Template 1400 of the advanced tool: the emergency unlock ("-TempUnlock").
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_TEMPORARY_UNLOCK = 1400;
constexpr int IDC_TU_GROUP = 1401;
constexpr int IDC_TU_BACKUP_PATH = 1402;
constexpr int IDC_TU_BROWSE = 1403;
constexpr int IDC_TU_BACKUP_INFO = 1404;

lockvane::mfc::DialogTemplate TemporaryUnlockDialogTemplate();

// Adds the tool's templates; calling it again changes nothing.
void RegisterAdvancedToolDialogs();

}  // namespace lockvane::advtool
