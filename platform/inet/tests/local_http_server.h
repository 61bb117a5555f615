#pragma once
// Test support: an HTTP server on 127.0.0.1 that answers every request with
// the same scripted bytes (or the bytes scripted for the request's path),
// then closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lockvane::testing {

class LocalHttpServer {
 public:
  // `response` is sent as it stands: status line, headers and body.
  explicit LocalHttpServer(std::string response) : m_response(std::move(response)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listener, 8);
    socklen_t len = sizeof addr;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  // Answers by path ("/file.bin"); other paths get a 404.
  explicit LocalHttpServer(std::map<std::string, std::string> byPath)
      : LocalHttpServer(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")) {
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_byPath = std::move(byPath);
  }
  void SetResponse(const std::string& path, std::string response) {
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_byPath[path] = std::move(response);
  }
  ~LocalHttpServer() {
    m_stop = true;
    m_thread.join();
    close(m_listener);
  }

  // Every request without a scripted path gets `head` and then `bodyBytes`
  // of a repeating pattern made as it is sent (in chunks of 64 KiB with
  // `chunked`), so a body far larger than memory can be served.
  void SetStreamedBody(std::string head, std::uint64_t bodyBytes, bool chunked) {
    std::lock_guard<std::mutex> lock(m_pathLock);
    m_streamHead = std::move(head);
    m_streamBytes = bodyBytes;
    m_streamChunked = chunked;
  }
  // Body bytes of the streamed answers the client took before it ended or hung up.
  std::uint64_t streamedBytesSent() const { return m_streamSent; }

  std::string url(const std::string& path = "/file.bin") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int requests() const { return m_requests; }
  std::string lastRequest() const { return m_lastRequest; }

  static std::string ok(const std::string& body, bool withLength = true) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
  }

 private:
  void serve() {
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      m_lastRequest = request;
      ++m_requests;
      std::string response = m_response;
      bool scripted = false;
      std::string streamHead;
      std::uint64_t streamBytes = 0;
      bool chunked = false;
      {
        std::lock_guard<std::mutex> lock(m_pathLock);
        const size_t space = request.find(' ');
        const size_t end = space == std::string::npos ? std::string::npos : request.find(' ', space + 1);
        if (end != std::string::npos) {
          auto it = m_byPath.find(request.substr(space + 1, end - space - 1));
          if (it != m_byPath.end()) {
            response = it->second;
            scripted = true;
          }
        }
        streamHead = m_streamHead;
        streamBytes = m_streamBytes;
        chunked = m_streamChunked;
      }
      if (!scripted && streamBytes > 0)
        stream(fd, streamHead, streamBytes, chunked);
      else
        sendAll(fd, response);
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

  bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void stream(int fd, const std::string& head, std::uint64_t bodyBytes, bool chunked) {
    m_streamSent = 0;
    if (!sendAll(fd, head)) return;
    // Framed once: a server that allocates per piece would blur the memory
    // the client's side uses.
    auto frame = [chunked](std::size_t n) {
      std::string body(n, '\0');
      for (std::size_t i = 0; i < n; ++i) body[i] = static_cast<char>('a' + i % 26);
      if (!chunked) return body;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      return size + body + "\r\n";
    };
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string full = frame(kPiece);
    while (m_streamSent < bodyBytes && !m_stop) {
      const std::uint64_t n = std::min<std::uint64_t>(kPiece, bodyBytes - m_streamSent);
      if (!sendAll(fd, n == kPiece ? full : frame(static_cast<std::size_t>(n)))) return;
      m_streamSent += n;
    }
    if (chunked) sendAll(fd, "0\r\n\r\n");
  }

  std::string m_response;
  std::string m_streamHead;
  std::uint64_t m_streamBytes = 0;
  bool m_streamChunked = false;
  std::atomic<std::uint64_t> m_streamSent{0};
  std::mutex m_pathLock;
  std::map<std::string, std::string> m_byPath;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::string m_lastRequest;
  std::thread m_thread;
};

}  // namespace lockvane::testing
