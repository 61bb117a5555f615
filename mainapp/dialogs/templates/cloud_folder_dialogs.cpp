/*
 * Builds two templates for a cloud box's folder, both captioned like the create dialog: a list for
 * picking one of several sync folders, and a form for a user-defined box's name and folder.
 */
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

DialogTemplate SelectSyncFolderTemplate() {
  // The label above the list carries no text of its own here.
  return {IDD_SELECT_SYNC_FOLDER, IDS_CREATE_CAPTION, 400, 236, {
      {IDC_SYNC_FOLDER_LABEL, ControlKind::Static, {16, 16, 368, 20}},
      {IDC_SYNC_FOLDER_LIST, ControlKind::ListBox, {16, 40, 368, 140}, kBorder | kTabStop},
      {IDOK, ControlKind::DefButton, {200, 192, 88, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {296, 192, 88, 28}, kTabStop, IDS_CANCEL},
  }};
}

// The notice on top, then step 1 with the name and step 2 with the folder
// and its browse button, OK and Cancel at the bottom right.
DialogTemplate UserCloudBoxTemplate() {
  // The name edit takes 32 characters and the folder edit takes 260, the Windows path limit. Step
  // 2's label is two lines high, and the browse button sits beside the folder field.
  return {IDD_USER_CLOUD_BOX, IDS_CREATE_CAPTION, 480, 344, {
      {IDC_USER_CLOUD_NOTICE, ControlKind::Static, {16, 16, 448, 112}, kMultiline},
      {IDC_USER_CLOUD_STEP1, ControlKind::Static, {16, 140, 448, 20}, kBold},
      {IDC_USER_CLOUD_NAME, ControlKind::Edit, {16, 164, 448, 26}, kBorder | kTabStop, 0, 0, 32},
      {IDC_USER_CLOUD_STEP2, ControlKind::Static, {16, 204, 448, 40}, kBold | kMultiline},
      {IDC_USER_CLOUD_FOLDER, ControlKind::Edit, {16, 248, 400, 26}, kBorder | kTabStop, 0, 0, 260},
      {IDC_USER_CLOUD_BROWSE, ControlKind::Button, {424, 247, 40, 28}, kTabStop},
      {IDOK, ControlKind::DefButton, {280, 300, 88, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {376, 300, 88, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
