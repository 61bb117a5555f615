/*
 * Builds the emergency-unlock template and registers it with the tool's other templates in one
 * call that runs its work once.
 */
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"

#include "advtool/dialogs/templates/decrypt_progress_dialog.h"
#include "advtool/dialogs/templates/file_picker_dialog.h"
#include "advtool/dialogs/templates/main_dialog.h"
#include "advtool/dialogs/templates/make_new_token_dialog.h"
#include "advtool/dialogs/templates/rescue_mount_dialog.h"
#include "advtool/dialogs/templates/restore_token_dialog.h"

#include <mutex>

#include "platform/ui/message_box.h"

namespace lockvane::advtool {

using namespace lockvane::mfc;

// 16-pixel margins on an 8-pixel grid; the path edit is wide enough for a
// typical backup path, the info line spans the group.
DialogTemplate TemporaryUnlockDialogTemplate() {
  // The path edit is read-only, so the user cannot type a path into it. OK and Cancel share y 140:
  // OK ends at 288 + 88 = 376, 16 before Cancel at 392, and Cancel ends at 480 like the group (16
  // + 464).
  return {IDD_TEMPORARY_UNLOCK, 2042, 496, 184, {
      {IDC_TU_GROUP, ControlKind::GroupBox, {16, 12, 464, 108}, 0, 2001},
      {IDC_TU_BACKUP_PATH, ControlKind::Edit, {32, 44, 384, 24}, kTabStop | kReadOnly, 0},
      {IDC_TU_BROWSE, ControlKind::Button, {424, 42, 40, 28}, kTabStop, 0},
      {IDC_TU_BACKUP_INFO, ControlKind::Static, {32, 84, 432, 20}, kHidden, 0},
      {IDOK, ControlKind::DefButton, {288, 140, 88, 28}, kTabStop, 2051},
      {IDCANCEL, ControlKind::Button, {392, 140, 88, 28}, kTabStop, 2052},
  }};
}

void RegisterAdvancedToolDialogs() {
  static std::once_flag once;
  // std::call_once runs the lambda once even when several threads call at the same time, and later
  // callers wait for the first to finish. If the lambda throws, the next call tries again.
  std::call_once(once, [] {
    RegisterDialogTemplate(MainDialogTemplate());
    RegisterDialogTemplate(TemporaryUnlockDialogTemplate());
    RegisterDialogTemplate(RescueMountDialogTemplate());
    RegisterDialogTemplate(RestoreTokenDialogTemplate());
    RegisterDialogTemplate(MakeNewTokenDialogTemplate());
    RegisterDialogTemplate(DecryptProgressDialogTemplate());
    RegisterDialogTemplate(FilePickerDialogTemplate());
  });
}

}  // namespace lockvane::advtool
