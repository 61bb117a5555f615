#include "mainapp/dialogs/templates/about_dialogs.h"

#include "mainapp/dialogs/templates/layout.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

using namespace lockvane::mfc;

// The picture's band at the top carries the program's name; the lines sit
// below it on a 24-pixel pitch, the link and OK on the last row.
DialogTemplate AboutDialogTemplate() {
  return {IDD_ABOUT, IDS_ABOUT_CAPTION, 440, 312, {
      {kUnaddressed, ControlKind::Picture, {0, 0, 440, 312}, 0, 0, IDB_ABOUT_BACKGROUND},
      {IDC_ABOUT_VERSION, ControlKind::Static, {24, 88, 392, 20}, kBold},
      {IDC_ABOUT_SERIAL, ControlKind::Static, {24, 112, 392, 20}},
      {IDC_ABOUT_SOURCE, ControlKind::Static, {24, 136, 392, 20}},
      {IDC_ABOUT_ORIGINAL, ControlKind::Static, {24, 160, 392, 20}},
      {IDC_ABOUT_EMPTY, ControlKind::Static, {24, 184, 392, 4}},
      {IDC_ABOUT_NOTICE, ControlKind::Static, {24, 192, 392, 54}, kMultiline},
      {IDC_ABOUT_RIGHTS, ControlKind::Static, {24, 248, 392, 20}},
      {IDC_ABOUT_LINK, ControlKind::Link, {24, 276, 240, 20}, kUnderline},
      {IDOK, ControlKind::DefButton, {336, 272, 88, 28}, kTabStop, IDS_OK},
  }};
}

// Three columns of 184 pixels, 12 apart: a title, the QR code in its frame
// and the store button (wide enough for "Download on Google Play" on one
// line); the close button in the top-right corner. No frame: the
// picture is the whole window, dragged by any point of it.
DialogTemplate GetAppDialogTemplate() {
  DialogTemplate t{IDD_GET_APP, IDS_GET_APP_CAPTION, 600, 330, {
      {kUnaddressed, ControlKind::Picture, {0, 0, 600, 330}, 0, 0, IDB_APP_BACKGROUND},
  }, kPopup | kDragByClient};
  const int titles[] = {IDC_APP_TITLE_ANDROID, IDC_APP_TITLE_IPHONE, IDC_APP_TITLE_WINPHONE};
  const int titleTexts[] = {IDS_APP_ANDROID, IDS_APP_IPHONE, IDS_APP_WINDOWS_PHONE};
  const int frames[] = {IDC_APP_FRAME_ANDROID, IDC_APP_FRAME_IPHONE, IDC_APP_FRAME_WINPHONE};
  const int pictures[] = {IDC_APP_QR_ANDROID, IDC_APP_QR_IPHONE, IDC_APP_QR_WINPHONE};
  const int buttons[] = {IDC_APP_STORE_ANDROID, IDC_APP_STORE_IPHONE, IDC_APP_STORE_WINPHONE};
  const int buttonTexts[] = {IDS_APP_GOOGLE_PLAY, IDS_APP_ITUNES, IDS_APP_WP_STORE};
  for (int i = 0; i < 3; ++i) {
    const int x = 12 + i * 196;
    const int frameX = x + (184 - kQrFrameSide) / 2;
    t.controls.push_back({titles[i], ControlKind::Static, {x, 48, 184, 24}, kCenter | kBold, titleTexts[i]});
    t.controls.push_back({frames[i], ControlKind::Custom, {frameX, 80, kQrFrameSide, kQrFrameSide}, kBorder});
    t.controls.push_back({pictures[i], ControlKind::Picture,
                          {frameX + 3, 83, kQrFrameSide - 6, kQrFrameSide - 6}, kHidden});
    t.controls.push_back({buttons[i], ControlKind::Button, {x, 246, 184, 44}, kTabStop, buttonTexts[i],
                          IDI_APP_STORE_BUTTON});
  }
  t.controls.push_back({IDC_APP_CLOSE, ControlKind::Button, {564, 8, 28, 28}, kTabStop, 0, IDI_APP_CLOSE});
  return t;
}

}  // namespace lockvane::mainapp
