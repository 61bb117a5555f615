#pragma once
// Template 237: the warning about Symantec Endpoint Protection.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_SYMANTEC = 237;
constexpr int IDC_SYMANTEC_NEVER_AGAIN = 1121;
constexpr int IDC_SYMANTEC_TEXT = 1122;
// The template's own title, kept in every language as the template has it.
constexpr char16_t kSymantecCaption[] = u"Warning";

lockvane::mfc::DialogTemplate SymantecDialogTemplate();

}  // namespace lockvane::mainapp
