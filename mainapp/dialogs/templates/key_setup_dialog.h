#pragma once
// Template 2000: first-use set-up of a key (a new password, or the password
// the key already has).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_KEY_SETUP = 2000;
constexpr int IDC_SETUP_ICON = 2001;
constexpr int IDC_SETUP_NOTICE = 2002;
constexpr int IDC_SETUP_LABEL1 = 2003;
constexpr int IDC_SETUP_LABEL2 = 2004;
constexpr int IDC_SETUP_LABEL3 = 2005;
constexpr int IDC_SETUP_PASSWORD = 2006;
constexpr int IDC_SETUP_CONFIRM = 2007;  // the read-only hint of an existing token
constexpr int IDC_SETUP_HINT = 2008;
constexpr int IDC_SETUP_HINT_BUTTON = 2009;
constexpr int IDC_SETUP_MARK1 = 2010;    // red "*" of a required field
constexpr int IDC_SETUP_MARK2 = 2011;
constexpr int IDI_LOCKVANE = 128;
// The text of the two marks (resource text, the same in every language).
constexpr char16_t kRequiredMark[] = u"*";

lockvane::mfc::DialogTemplate KeySetupDialogTemplate();

}  // namespace lockvane::mainapp
