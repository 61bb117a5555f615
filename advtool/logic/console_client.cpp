#include "advtool/logic/console_client.h"

#include <cerrno>
#include <vector>

#include "core/keys/byte_order.h"
#include "core/system/trace_message.h"
#include "platform/rootsocket/root_socket.h"

namespace lockvane::advtool {

bool SendConsoleCode(std::uint32_t code, std::uint32_t value, const std::u16string* text, const char* tracePrefix) {
  std::vector<std::uint8_t> message(8 + (text != nullptr ? 2 * (text->size() + 1) : 0), 0);
  core::PutLe32(message.data(), code);
  core::PutLe32(message.data() + 4, value);
  if (text != nullptr)
    for (std::size_t i = 0; i < text->size(); ++i) core::PutLe16(message.data() + 8 + 2 * i, (*text)[i]);
  // Connect refuses a listener that is not root.
  const int fd = rootsocket::Connect(rootsocket::SocketPath("Lockvane4ConsolePipe"));
  if (fd < 0) {
    TraceMessage("%s: Open named pipe failed. (%d)", tracePrefix, errno);
    return false;
  }
  const bool sent = rootsocket::Send(fd, message.data(), message.size());
  if (!sent) TraceMessage("%s: Write message to console failed. (%d)", tracePrefix, errno);
  rootsocket::Close(fd);
  return sent;
}

bool SendTemporaryUnlock(const std::u16string& backupPath) {
  if (backupPath.size() > TEMP_UNLOCK_PATH_MAX) {
    TraceMessage("LV3TemporaryUnlock: the backup file's path is too long (%zu characters)", backupPath.size());
    return false;
  }
  return SendConsoleCode(CONSOLE_CODE_PROVISIONAL_UNLOCK, 0, &backupPath, "LV3TemporaryUnlock");
}

}  // namespace lockvane::advtool
