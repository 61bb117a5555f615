#pragma once
// The real message box: installs a presenter (see message_box.h) that shows a
// window with the Win32 buttons, icon and default button of the type, on the
// UI thread, for whichever thread asks. The window layer's UI loop must be set.
namespace lockvane::ui {

void InstallMessageBoxView();

}  // namespace lockvane::ui
