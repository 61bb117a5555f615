/*
 * Sends one message, with no answer read, to the agent in the console user's session: it finds
 * that user's uid, connects to that user's agent, writes the message BuildPipeMessage builds, and
 * closes the connection. OpenInUserSession first turns a drive path into a host path and sends it
 * under USERPIPE_OPEN_URL.
 */
#include "mainapp/shell/user_mode_pipe.h"

#include <cerrno>

#include "core/system/trace_message.h"
#include "core/system/volume_services.h"
#include "mainapp/shell/console_pipe.h"
#include "platform/text/utf16.h"
#include "platform/usersession/user_session_agent.h"

namespace lockvane::shell {

BOOL SendUserModePipeMessage(std::uint32_t code, std::uint32_t value, const std::u16string* text) {
  const auto uid = ConsoleUserUid();
  if (!uid) {
    TraceMessage("Open named pipe failed. (%d)", 2);
    return 0;
  }
  const int fd = usersession::ConnectAgent(*uid);
  if (fd < 0) {
    TraceMessage("Open named pipe failed. (%d)", errno);
    return 0;
  }
  const auto message = BuildPipeMessage(code, value, text);
  const bool sent = usersession::SendToAgent(fd, message);
  if (!sent) TraceMessage("Write message to usermode failed. (%d)", errno);
  // The connection is closed whether or not the write succeeded.
  usersession::CloseAgent(fd);
  return sent ? 1 : 0;
}

BOOL OpenInUserSession(const std::u16string& path) {
  std::string host;
  if (!core::ToHostPath(path, &host)) return 0;
  const std::u16string target = text::Utf8ToUtf16(host);
  return SendUserModePipeMessage(USERPIPE_OPEN_URL, 0, &target);
}

}  // namespace lockvane::shell
