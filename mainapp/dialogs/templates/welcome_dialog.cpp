#include "mainapp/dialogs/templates/welcome_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// A pop-up without caption or frame, dragged by any point. The background
// picture fills the window; the texts sit on its left with a 32-pixel margin
// and the start button is centred at the bottom.
DialogTemplate WelcomeDialogTemplate() {
  return {IDD_WELCOME, 0, 480, 320, {
      {kUnaddressed, ControlKind::Picture, {0, 0, 480, 320}, 0, 0, IDB_WELCOME_BACKGROUND},
      {IDC_WELCOME_TITLE, ControlKind::Static, {32, 32, 416, 32}, kLarge, IDS_WELCOME_TITLE},
      {IDC_WELCOME_BLURB, ControlKind::Static, {32, 88, 416, 88}, kMultiline, IDS_APP_BLURB},
      {IDC_WELCOME_GET_APP, ControlKind::Link, {32, 192, 160, 24}, kUnderline, IDS_GET_APP},
      {IDC_WELCOME_START, ControlKind::Button, {160, 256, 160, 40}, kTabStop, IDS_START_USE, IDI_WELCOME_START},
  }, kPopup | kDragByClient};
}

}  // namespace lockvane::mainapp
