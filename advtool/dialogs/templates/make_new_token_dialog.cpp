#include "advtool/dialogs/templates/make_new_token_dialog.h"

#include "platform/ui/message_box.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

// The warning wraps to four lines at this width in every language.
DialogTemplate MakeNewTokenDialogTemplate() {
  return {IDD_MAKE_NEW_TOKEN, 2018, 560, 264, {
      {IDC_MN_GROUP, ControlKind::GroupBox, {16, 12, 528, 196}, 0, 0},
      {IDC_MN_WARNING, ControlKind::Static, {32, 36, 496, 88}, kMultiline, 2020},
      {IDC_MN_KEY_LABEL, ControlKind::Static, {32, 136, 496, 20}, 0, 2005},
      {IDC_MN_KEYS, ControlKind::ComboBox, {32, 164, 296, 28}, kTabStop, 0},
      {IDOK, ControlKind::DefButton, {456, 220, 88, 28}, kTabStop, 2051},
  }};
}

}  // namespace lockvane::advtool
