#pragma once
// A message box for a program that has no desktop process of its own to
// ask (started in an account that may not run it): the desktop program
// draws it in the caller's own account and session, from the caller's
// display, so the program itself still loads no toolkit.
#include <string>
#include <string_view>

namespace lockvane::desktop {

// The desktop program's switch for one message box: `--message-box TYPE
// CAPTION TEXT` (UTF-8); it shows the box, ends, and its exit status is
// the answer (IDOK...), 0 when it could not show it.
constexpr const char* kMessageBoxSwitch = "--message-box";

// Runs `desktopProgram` for the box and waits for the answer; 0 when the box
// could not be shown (no such program, no display).
int ShowBoxInOwnDesktop(const std::string& desktopProgram, std::u16string_view text, std::u16string_view caption,
                        unsigned type);

// The desktop program installed beside `program` (its folder's desktop/lv_desktopd).
std::string DesktopProgramBeside(const std::string& program);

}  // namespace lockvane::desktop
