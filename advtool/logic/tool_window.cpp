/*
 * Carries messages from other processes to the running tool over a socket. PostToToolWindow
 * connects and writes eight bytes: the message code, then a zero word, both little-endian.
 * ToolWindowListener accepts root peers on its own thread, drops anything malformed, and passes
 * the two known codes to its callback. Start calls Stop first, and so does the destructor.
 */
#include "advtool/logic/tool_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/rootsocket/root_socket.h"

namespace lockvane::advtool {
namespace {

constexpr std::size_t kMessageSize = 8;

bool known(UINT message) { return message == WM_ADVTOOL_BRING_TO_FRONT || message == WM_ADVTOOL_REBOOT; }

void putU32(std::uint8_t* at, std::uint32_t v) {
  // Little-endian whatever the host: 0x047F becomes 7F 04 00 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::string ToolWindowPath() { return rootsocket::SocketPath("LV3_ADVANCED_TOOL"); }

bool PostToToolWindow(const std::string& path, UINT message) {
  const int fd = rootsocket::Connect(path);
  if (fd < 0) return false;
  std::uint8_t data[kMessageSize];
  putU32(data, message);
  putU32(data + 4, 0);
  const bool sent = rootsocket::Send(fd, data, sizeof data);
  rootsocket::Close(fd);
  return sent;
}

bool ToolWindowListener::Start(const std::string& path, std::function<void(UINT)> deliver) {
  Stop();
  m_listener = rootsocket::Listen(path);
  if (m_listener < 0) return false;
  m_path = path;
  m_stop = false;
  m_thread = std::thread([this, deliver = std::move(deliver)] {
    while (!m_stop.load()) {
      // The 200 ms accept time-out is what lets the loop see m_stop, so Stop may wait that long
      // plus the one-second receive.
      const int fd = rootsocket::AcceptFromRoot(m_listener, 200);
      if (fd < 0) continue;  // time-out, or a peer that is not root (dropped)
      // A peer that connects and says nothing holds the door for a second at most.
      const auto message = rootsocket::ReceiveWithin(fd, kMessageSize, 1000);
      rootsocket::Close(fd);
      // Short reads and a nonzero second word are skipped without ending the loop.
      if (!message || message->size() != kMessageSize || getU32(message->data() + 4) != 0) continue;
      const UINT code = getU32(message->data());
      if (known(code) && deliver) deliver(code);
    }
  });
  return true;
}

void ToolWindowListener::Stop() {
  m_stop = true;
  // The thread is joined before the socket is closed, since it keeps accepting on that socket
  // until it sees m_stop.
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) {
    rootsocket::Close(m_listener);
    m_listener = -1;
    ::unlink(m_path.c_str());
  }
}

}  // namespace lockvane::advtool
