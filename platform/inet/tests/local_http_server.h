#pragma once
// Test support: an HTTP server on 127.0.0.1 that answers every request with
// the same scripted bytes (or the bytes scripted for the request's path),
// then closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
      {
        std::lock_guard<std::mutex> lock(m_pathLock);
        const size_t space = request.find(' ');
        const size_t end = space == std::string::npos ? std::string::npos : request.find(' ', space + 1);
        if (end != std::string::npos) {
          auto it = m_byPath.find(request.substr(space + 1, end - space - 1));
          if (it != m_byPath.end()) response = it->second;
        }
      }
      size_t sent = 0;
      while (sent < response.size()) {
        ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

  std::string m_response;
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
