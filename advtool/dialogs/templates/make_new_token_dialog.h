#pragma once
// Template 1300 of the advanced tool: formatting a key.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_MAKE_NEW_TOKEN = 1300;
constexpr int IDC_MN_WARNING = 1301;
constexpr int IDC_MN_KEY_LABEL = 1302;
constexpr int IDC_MN_KEYS = 1303;
constexpr int IDC_MN_GROUP = 1304;

lockvane::mfc::DialogTemplate MakeNewTokenDialogTemplate();

}  // namespace lockvane::advtool
