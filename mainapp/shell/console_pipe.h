#pragma once
// The console pipe "Lockvane4ConsolePipe": a root-owned SOCK_SEQPACKET socket
// in the machine's run folder, one message per connection, served by two
// threads. Each accepted message becomes a sent WM_CONSOLE_COMMAND to
// g_mainHwnd (wParam the code, lParam dwMessage); the code-9 backup path
// travels with it (ConsolePathForMessage) instead of a shared global.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr const char* kConsolePipeName = "Lockvane4ConsolePipe";
constexpr std::size_t kPipeMessageMax = 1024;

// {u32 dwProccessMode, u32 dwMessage}, little-endian.
struct PipeMessageHeader {
  std::uint32_t dwProccessMode = 0;
  std::uint32_t dwMessage = 0;
};
constexpr std::size_t kPipeHeaderSize = 8;

struct ConsolePipeMessage {
  PipeMessageHeader header;
  std::u16string path;  // code 9: up to its first NUL, never beyond the message
};

// Reads one received message; nullopt when it is shorter than the header,
// of odd length or longer than 1024 bytes.
std::optional<ConsolePipeMessage> ParseConsolePipeMessage(std::span<const std::uint8_t> bytes);
// The bytes of a message (the tool's side and tests).
std::vector<std::uint8_t> BuildPipeMessage(std::uint32_t code, std::uint32_t value, const std::u16string* text);

// Who may send what: 10 and 11 only root; 9, 12 and 16 root or the console
// user; the other codes root or the console user as well (0, 1 and the
// worker codes). uid of the peer, the console user's uid (nullopt: nobody).
bool ConsolePeerAllowed(std::uint32_t code, std::uint32_t peerUid, std::optional<std::uint32_t> consoleUid);

class ConsolePipeServer {
 public:
  // `deliver` runs on a server thread for each accepted message and returns
  // once the main thread has handled it.
  using Deliver = std::function<void(const ConsolePipeMessage&)>;
  ConsolePipeServer(std::string socketPath, Deliver deliver);
  ~ConsolePipeServer();
  ConsolePipeServer(const ConsolePipeServer&) = delete;
  ConsolePipeServer& operator=(const ConsolePipeServer&) = delete;

  // Binds the socket (root-owned, mode 0666 so users may connect; the peer
  // checks decide) and starts the two threads. False when it cannot listen.
  bool Start();
  // Stops the threads and removes the socket.
  void Stop();

  static std::string DefaultPath();

 private:
  void Serve();
  std::string m_path;
  Deliver m_deliver;
  int m_listenFd = -1;
  int m_wakeFd[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::thread m_threads[2];
};

// The backup path of a code-9 message being handled (set by the delivering
// thread around its send; read by the main thread inside the handler).
std::u16string ConsolePathForMessage();
void SetConsolePathForMessage(std::u16string path);

}  // namespace lockvane::shell
