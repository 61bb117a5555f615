/*
 * Prepares the tool's window layer by registering its strings, pictures and dialog templates,
 * taking text offsets from g_toolLanguage, and installing window-drawn message boxes.
 */
#include "advtool/app/tool_windows.h"

#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/resources/resources.h"
#include "advtool/strings/advtool_strings.h"
#include "platform/mfc/dialog.h"
#include "platform/ui/message_box_view.h"

namespace lockvane::advtool {

void SetUpAdvancedToolWindows() {
  RegisterAdvancedToolStrings();
  RegisterAdvancedToolResources();
  RegisterAdvancedToolDialogs();
  mfc::SetTextOffsetSource([] { return ToolLanguageOffset(g_toolLanguage); });
  ui::InstallMessageBoxView();
}

}  // namespace lockvane::advtool
