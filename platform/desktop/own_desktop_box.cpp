/*
 * Runs the desktop program as a child with the message-box switch, the type as decimal text, and
 * the caption and body in UTF-8. It waits for the child and returns its exit status. The result is
 * 0 when the child cannot be spawned or waited for, or did not exit normally.
 */
#include "platform/desktop/own_desktop_box.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/text/utf16.h"

extern char** environ;

namespace lockvane::desktop {

int ShowBoxInOwnDesktop(const std::string& desktopProgram, std::u16string_view text, std::u16string_view caption,
                        unsigned type) {
  const std::string typeText = std::to_string(type);
  const std::string captionText = text::Utf16ToUtf8(caption);
  const std::string bodyText = text::Utf16ToUtf8(text);
  std::vector<const char*> argv = {desktopProgram.c_str(), kMessageBoxSwitch, typeText.c_str(), captionText.c_str(),
                                   bodyText.c_str(), nullptr};
  // The caller's own environment: its display and session.
  pid_t pid = -1;
  if (::posix_spawn(&pid, desktopProgram.c_str(), nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
    return 0;
  int status = 0;
  // A wait cut short by a signal is retried; any other failure gives 0.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

std::string DesktopProgramBeside(const std::string& program) {
  // For example, "/opt/lv/lockvane" gives "/opt/lv/desktop/lv_desktopd".
  return (std::filesystem::path(program).parent_path() / "desktop" / "lv_desktopd").string();
}

}  // namespace lockvane::desktop
