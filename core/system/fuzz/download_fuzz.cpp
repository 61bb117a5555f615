// The answer of a download server: status line, headers and body as the
// server sends them, served from 127.0.0.1 to DownloadFile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/system/download.h"

#include "testsupport/fuzz_scratch_file.h"

namespace {

// Shared between the fuzz input thread and the server thread. g_lock guards g_response, the raw
// bytes sent back on every connection.
std::mutex g_lock;
std::string g_response;
int g_port = 0;
std::string g_file;

// Runs forever on a detached thread. It answers each loopback connection with whatever g_response
// holds once the request headers end, then half-closes so the client sees the end of the stream.
void serve(int listener) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers, or until the client stops sending.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string response;
    {
      std::lock_guard<std::mutex> lock(g_lock);
      response = g_response;
    }
    for (std::size_t sent = 0; sent < response.size();) {
      // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the fuzzer
      // process.
      const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

void ignoreProgress(int) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port lets the system pick a free one, which getsockname then reads back.
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener, 16);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  g_port = ntohs(addr.sin_port);
  std::thread(serve, listener).detach();
  g_file = lockvane::test::FuzzScratchFile::Make("download");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 262144 bytes are skipped.
  if (size > 256 << 10) return 0;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_response.assign(reinterpret_cast<const char*>(data), size);
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/update.bin";
  DownloadFile(url.c_str(), g_file.c_str(), ignoreProgress);
  return 0;
}
