#include "mainapp/dialogs/templates/delete_cloud_prompt_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// No is the default button, so Enter answers No. The question has room for
// two lines.
DialogTemplate DeleteCloudPromptDialogTemplate() {
  return {IDD_DELETE_CLOUD_PROMPT, 0, 472, 160, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 32, 32}, 0, 0, IDI_QUESTION},
      {IDC_DELETE_QUESTION, ControlKind::Static, {64, 16, 392, 40}, kMultiline, IDS_DELETE_CLOUD_QUESTION},
      {IDC_DELETE_PRESERVE, ControlKind::CheckBox, {64, 64, 392, 20}, kTabStop, IDS_PRESERVE_CLOUD_FILES},
      {kUnaddressed, ControlKind::Static, {16, 100, 440, 2}, kBorder},  // etched line
      {IDOK, ControlKind::Button, {288, 116, 80, 28}, kTabStop, IDS_YES},
      {IDCANCEL, ControlKind::DefButton, {376, 116, 80, 28}, kTabStop, IDS_NO},
  }};
}

}  // namespace lockvane::mainapp
