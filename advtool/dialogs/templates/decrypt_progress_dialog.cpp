#include "advtool/dialogs/templates/decrypt_progress_dialog.h"

#include "platform/ui/message_box.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

// The percentage centred above the bar, Cancel at the bottom right.
DialogTemplate DecryptProgressDialogTemplate() {
  return {IDD_DECRYPT_PROGRESS, 2059, 372, 140, {
      {IDC_DP_PERCENT, ControlKind::Static, {16, 16, 340, 20}, kCenter, 0},
      {IDC_DP_PROGRESS, ControlKind::Progress, {16, 44, 340, 20}, 0, 0},
      {IDCANCEL, ControlKind::Button, {268, 96, 88, 28}, kTabStop, 2052},
  }};
}

}  // namespace lockvane::advtool
