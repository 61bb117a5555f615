#pragma once
// Template 1510 of the advanced tool: the progress of one cloud-file
// decryption.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_DECRYPT_PROGRESS = 1510;
constexpr int IDC_DP_PERCENT = 1511;
constexpr int IDC_DP_PROGRESS = 1512;

lockvane::mfc::DialogTemplate DecryptProgressDialogTemplate();

}  // namespace lockvane::advtool
