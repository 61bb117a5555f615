/*
 * Builds the lock-failed template with only Retry and Force lock. It takes IDI_LOCKVANE from the
 * key set-up header.
 */
#include "mainapp/dialogs/templates/unmount_retry_dialog.h"

#include "mainapp/dialogs/templates/key_setup_dialog.h"
#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The explanation wraps to five lines at this width.
DialogTemplate UnmountRetryDialogTemplate() {
  // Force lock is 8 pixels wider than Retry, and both end 16 inside the 472 width. 132 plus 28
  // plus 16 gives the 176 height.
  return {IDD_UNMOUNT_RETRY, IDS_LOCK_FAILED_CAPTION, 472, 176, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_LOCKVANE},
      {IDC_UNMOUNT_TEXT, ControlKind::Static, {64, 16, 392, 100}, kMultiline, IDS_LOCK_FAILED_TEXT},
      {IDC_UNMOUNT_RETRY, ControlKind::Button, {264, 132, 88, 28}, kTabStop, IDS_RETRY},
      {IDC_UNMOUNT_FORCE, ControlKind::Button, {360, 132, 96, 28}, kTabStop, IDS_FORCE_LOCK},
  }};
}

}  // namespace lockvane::mainapp
