#include "mainapp/dialogs/templates/folder_browser_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The folder icon beside the prompt, the chosen path, the tree, and OK and
// Cancel at the bottom right.
DialogTemplate FolderBrowserTemplate() {
  return {IDD_FOLDER_BROWSER, 0, 376, 420, {
      {kUnaddressed, ControlKind::Picture, {16, 16, 24, 24}, 0, 0, IDI_FOLDER},
      {IDC_FOLDER_PROMPT, ControlKind::Static, {48, 16, 312, 40}, kMultiline},
      {IDC_FOLDER_PATH, ControlKind::Edit, {16, 60, 344, 24}, kReadOnly | kBorder | kTabStop},
      {IDC_FOLDER_TREE, ControlKind::Tree, {16, 92, 344, 272}, kBorder | kTabStop},
      {IDOK, ControlKind::DefButton, {176, 376, 88, 28}, kTabStop},
      {IDCANCEL, ControlKind::Button, {272, 376, 88, 28}, kTabStop},
  }};
}

}  // namespace lockvane::mainapp
