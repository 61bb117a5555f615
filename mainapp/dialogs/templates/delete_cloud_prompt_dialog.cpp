#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// No is the default button, so Enter answers No.
DialogTemplate DeleteCloudPromptDialogTemplate() {
  return {IDD_DELETE_CLOUD_PROMPT, 0, 432, 152, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_QUESTION},
      {IDC_DELETE_QUESTION, ControlKind::Static, {64, 20, 352, 32}, kMultiline, IDS_DELETE_CLOUD_QUESTION},
      {IDC_DELETE_PRESERVE, ControlKind::CheckBox, {64, 60, 352, 20}, kTabStop, IDS_PRESERVE_CLOUD_FILES},
      {kUnaddressed, ControlKind::Static, {16, 96, 400, 2}, kBorder},  // etched line
      {IDOK, ControlKind::Button, {248, 108, 80, 28}, kTabStop, IDS_YES},
      {IDCANCEL, ControlKind::DefButton, {336, 108, 80, 28}, kTabStop, IDS_NO},
  }};
}

}  // namespace lockvane::mainapp
