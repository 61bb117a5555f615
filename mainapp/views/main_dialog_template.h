#pragma once
// Template 1000, the console window: the list of drives and safety boxes on
// the left, the information panel and box commands on the right, the window
// commands in the header. The control numbers are the shell's (shell_ids.h).
namespace lockvane::mainapp {

constexpr int kMainDialogWidth = 720;
constexpr int kMainDialogHeight = 500;
constexpr int kMainBackgroundBitmap = 171;
constexpr int kBusyAnimation = 180;

void RegisterMainDialogTemplate();

}  // namespace lockvane::mainapp
