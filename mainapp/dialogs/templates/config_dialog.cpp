/*
 * Builds the options window, its two pages and the relock reminder's interval dialog. The window
 * itself holds only the tab strip, an etched line, OK and Cancel. The pages are separate
 * caption-less templates, both 431 by 292 pixels, so either fits the strip's area. The general
 * page carries the notification, tray, console and sync-folder check boxes and the language list.
 * The advanced page carries two password-requirement check boxes and five rows, each pairing a
 * label with a button.
 */
#include "mainapp/dialogs/templates/config_dialog.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The pages fill the tab strip below its tabs: 431 x 292 pixels with tabs
// about 30 pixels high.
DialogTemplate ConfigDialogTemplate() {
  // The strip spans y 12 to 336, the etched line sits at 344 and the buttons at 352 to 380,
  // leaving 16 pixels to the bottom at 396.
  return {IDD_CONFIG, IDS_OPTION_CAPTION, 464, 396, {
      {IDC_CONFIG_TABS, ControlKind::Tab, {16, 12, 432, 324}, kTabStop},
      {kUnaddressed, ControlKind::Static, {16, 344, 432, 2}, kBorder},  // etched line
      {IDOK, ControlKind::DefButton, {280, 352, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {368, 352, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

DialogTemplate ConfigGeneralPageTemplate() {
  // The check boxes step by 32 from y 16 to 144; the language row starts at 188, with its label 8
  // pixels lower.
  return {IDD_CONFIG_GENERAL, 0, 431, 292, {
      {IDC_CONFIG_KEY_NOTIFY, ControlKind::CheckBox, {16, 16, 396, 24}, kTabStop, IDS_SHOW_KEY_MESSAGES},
      {IDC_CONFIG_BOX_NOTIFY, ControlKind::CheckBox, {16, 48, 396, 24}, kTabStop, IDS_SHOW_BOX_MESSAGES},
      {IDC_CONFIG_HIDE_TRAY, ControlKind::CheckBox, {16, 80, 396, 24}, kTabStop, IDS_HIDE_TRAY_ICON},
      {IDC_CONFIG_SHOW_CONSOLE, ControlKind::CheckBox, {16, 112, 396, 24}, kTabStop, IDS_SHOW_CONSOLE_ON_UNLOCK},
      {IDC_CONFIG_SYNC_HINT, ControlKind::CheckBox, {16, 144, 396, 24}, kTabStop, IDS_SYNC_FOLDER_HINT},
      {IDC_CONFIG_LANGUAGE_LABEL, ControlKind::Static, {16, 196, 112, 20}, 0, IDS_LANGUAGE},
      {IDC_CONFIG_LANGUAGE, ControlKind::ComboBox, {128, 188, 232, 28}, kTabStop},
  }};
}

DialogTemplate ConfigAdvancedPageTemplate() {
  // After the line at 84, the button rows step by 36 from y 96 to 240, each label 8 pixels below
  // its button's top; the last button ends at 268, inside the 292-pixel page.
  return {IDD_CONFIG_ADVANCED, 0, 431, 292, {
      {IDC_CONFIG_UNLOCK_PASSWORD, ControlKind::CheckBox, {16, 16, 396, 24}, kTabStop, IDS_REQUIRE_UNLOCK_PASSWORD},
      {IDC_CONFIG_DELETE_PASSWORD, ControlKind::CheckBox, {16, 48, 396, 24}, kTabStop, IDS_REQUIRE_DELETE_PASSWORD},
      {kUnaddressed, ControlKind::Static, {16, 84, 396, 2}, kBorder},  // etched line
      {IDC_CONFIG_CHANGE_LABEL, ControlKind::Static, {16, 104, 304, 20}, 0, IDS_CHANGE_PASSWORD_LABEL},
      {IDC_CONFIG_CHANGE, ControlKind::Button, {320, 96, 92, 28}, kTabStop, IDS_CHANGE},
      {IDC_CONFIG_BACKUP_LABEL, ControlKind::Static, {16, 140, 304, 20}, 0, IDS_BACKUP_LABEL},
      {IDC_CONFIG_BACKUP, ControlKind::Button, {320, 132, 92, 28}, kTabStop, IDS_BACKUP},
      {IDC_CONFIG_BIND_LABEL, ControlKind::Static, {16, 176, 304, 20}, 0, IDS_BIND_CAPTION},
      {IDC_CONFIG_BIND, ControlKind::Button, {320, 168, 92, 28}, kTabStop, IDS_BIND},
      {IDC_CONFIG_PHONE_UNLOCK_LABEL, ControlKind::Static, {16, 212, 304, 20}, 0, IDS_PHONE_UNLOCK_LABEL},
      {IDC_CONFIG_PHONE_UNLOCK, ControlKind::Button, {320, 204, 92, 28}, kTabStop, IDS_SET_PHONE_UNLOCK},
      {IDC_CONFIG_INTERVAL_LABEL, ControlKind::Static, {16, 248, 304, 20}, 0, IDS_REMIND_INTERVAL},
      {IDC_CONFIG_INTERVAL, ControlKind::Button, {320, 240, 92, 28}, kTabStop, IDS_SET_INTERVAL},
  }};
}

DialogTemplate SetTimeoutDialogTemplate() {
  // The value label to the slider's right has no text in the template.
  return {IDD_SET_TIMEOUT, IDS_REMIND_INTERVAL, 400, 200, {
      {kUnaddressed, ControlKind::GroupBox, {16, 12, 368, 128}},  // etched frame
      {IDC_TIMEOUT_TEXT, ControlKind::Static, {32, 24, 336, 40}, kMultiline, IDS_REMIND_EXPLANATION},
      {IDC_TIMEOUT_LABEL, ControlKind::Static, {32, 92, 64, 20}, 0, IDS_WAIT_LABEL},
      {IDC_TIMEOUT_SLIDER, ControlKind::Slider, {96, 84, 168, 32}, kTabStop},
      {IDC_TIMEOUT_VALUE, ControlKind::Static, {272, 92, 104, 20}},
      {IDOK, ControlKind::DefButton, {216, 156, 80, 28}, kTabStop, IDS_OK},
      {IDCANCEL, ControlKind::Button, {304, 156, 80, 28}, kTabStop, IDS_CANCEL},
  }};
}

}  // namespace lockvane::mainapp
