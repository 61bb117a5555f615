#include "platform/inet/internet.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/inet/tests/local_http_server.h"
#include "testsupport/heap_in_use.h"

using lockvane::testing::LocalHttpServer;

namespace {

struct Session {
  HINTERNET h = InternetOpenA("UrlReadData", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ~Session() { InternetCloseHandle(h); }
};

std::string readAll(HINTERNET request, DWORD piece, bool* ok) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request, buf.data(), piece, &got)) {
      *ok = false;
      return out;
    }
    if (got == 0) break;
    out.append(buf.data(), got);
  }
  *ok = true;
  return out;
}

TEST(Internet, ReadsWholeBodyInFullPiecesAndSendsHeaders) {
  std::string body(10000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  LocalHttpServer server(LocalHttpServer::ok(body));
  Session session;
  HINTERNET request = InternetOpenUrlA(session.h, server.url().c_str(), "Accept: */*\r\n\r\n", 0xFFFFFFFFu,
                                       INTERNET_FLAG_NO_CACHE_WRITE, 0);
  ASSERT_NE(request, nullptr);

  char length[32];
  DWORD size = sizeof length;
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_STREQ(length, "10000");
  EXPECT_EQ(size, 5u);

  // A synchronous read fills the buffer unless the body ends.
  char piece[4096];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(request, piece, sizeof piece, &got));
  EXPECT_EQ(got, 4096u);
  bool ok = false;
  std::string rest = readAll(request, 4096, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(piece, got) + rest, body);
  InternetCloseHandle(request);

  EXPECT_NE(server.lastRequest().find("User-Agent: UrlReadData"), std::string::npos);
  EXPECT_NE(server.lastRequest().find("Accept: */*"), std::string::npos);
}

TEST(Internet, QueryBufferProtocol) {
  LocalHttpServer server(LocalHttpServer::ok("12345"));
  Session session;
  HINTERNET request = InternetOpenUrlA(session.h, server.url().c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  char small[1];
  DWORD size = sizeof small;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, small, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 2u);
  DWORD status = 0;
  size = sizeof status;
  ASSERT_TRUE(HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 200u);
  InternetCloseHandle(request);
}

TEST(Internet, MissingLengthIsReported) {
  LocalHttpServer server(LocalHttpServer::ok("body", false));
  Session session;
  HINTERNET request = InternetOpenUrlA(session.h, server.url().c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  char length[32];
  DWORD size = sizeof length;
  EXPECT_FALSE(HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  InternetCloseHandle(request);
}

TEST(Internet, BodyShorterThanItsLengthFailsTheRead) {
  LocalHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n" +
                         std::string(3000, 'z'));
  Session session;
  HINTERNET request = InternetOpenUrlA(session.h, server.url().c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  bool ok = true;
  std::string got = readAll(request, 4096, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_RESET);
  EXPECT_EQ(got, std::string(3000, 'z'));
  InternetCloseHandle(request);
}

TEST(Internet, OnlyHttpAndHttpsAreOpened) {
  Session session;
  struct Case {
    const char* url;
    DWORD error;
  };
  const Case cases[] = {
      {"file:///etc/passwd", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {"", ERROR_INTERNET_INVALID_URL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InternetOpenUrlA(session.h, c.url, nullptr, 0, 0, 0), nullptr) << c.url;
    EXPECT_EQ(GetLastError(), c.error) << c.url;
  }
}

TEST(Internet, RedirectToAnotherSchemeIsRefused) {
  LocalHttpServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
  Session session;
  EXPECT_EQ(InternetOpenUrlA(session.h, server.url().c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
}

TEST(Internet, NoServerCannotConnect) {
  int port;
  {
    LocalHttpServer gone("");
    port = std::stoi(gone.url().substr(17, 5));
  }
  Session session;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(InternetOpenUrlA(session.h, url.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

using lockvane::testing::HeapInUse;

// A body is handed over as it is read: however large, the process holds only
// a bounded part of it (a slow reader pauses the transfer).
TEST(Internet, ALargeBodyPassesThroughInBoundedMemory) {
  constexpr std::uint64_t kBody = 96ull << 20;
  LocalHttpServer server("");
  server.SetStreamedBody("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n", kBody, false);
  Session session;
  const std::size_t before = HeapInUse();
  HINTERNET request = InternetOpenUrlA(session.h, server.url().c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  char piece[4096];
  std::uint64_t total = 0;
  std::size_t peak = 0;
  for (;;) {
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(request, piece, sizeof piece, &got));
    if (got == 0) break;
    total += got;
    peak = std::max(peak, HeapInUse());
  }
  InternetCloseHandle(request);
  EXPECT_EQ(total, kBody);
  EXPECT_LT(peak - before, 8u << 20);
}

}  // namespace
