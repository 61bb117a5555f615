/*
 * Builds the tool's file-picker template as a copy of the folder browser's template with the
 * folder icon on its pictures.
 */
#include "advtool/dialogs/templates/file_picker_dialog.h"

#include "mainapp/dialogs/templates/folder_browser_dialog.h"

namespace lockvane::advtool {

lockvane::mfc::DialogTemplate FilePickerDialogTemplate() {
  lockvane::mfc::DialogTemplate t = lockvane::mainapp::FolderBrowserTemplate();
  for (auto& control : t.controls) {
    // Every Picture control gets IDI_PICK_FOLDER; controls of other kinds keep their settings.
    if (control.kind == lockvane::mfc::ControlKind::Picture) control.imageId = IDI_PICK_FOLDER;
  }
  return t;
}

}  // namespace lockvane::advtool
