/*
 * Tests DownloadFile against a local HTTP server. A good download writes exactly the body and
 * reports whole percentages through the callback, rising to 100. Every failure leaves no file at a
 * fresh target and leaves an existing file as it was. A link at the target is replaced and never
 * written through, and a folder there is refused. Bodies longer than announced or over a given
 * limit are stopped while still arriving. Each test works in its own temporary folder, which
 * TearDown removes with everything in it.
 */
#include "core/system/download.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/inet/tests/local_http_server.h"

using lockvane::testing::LocalHttpServer;

namespace {

// record takes only the percent and has no context, so reports collect in this global, and SetUp
// empties it before each test.
std::vector<int> g_reports;
void record(int percent) { g_reports.push_back(percent); }

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    // mkdtemp replaces the XXXXXX in place, so afterwards tmpl holds the name of the folder it
    // created.
    char tmpl[] = "/tmp/lv-download-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_target = (m_dir / "LV4Setup.exe").string();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string fileText() {
    std::ifstream in(m_target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path m_dir;
  std::string m_target;
};

TEST_F(DownloadTest, WholeBodyReportsGrowingPercentages) {
  std::string body(1000000, '\0');
  // Multiplying by 7 and truncating to char gives varied bytes, NULs included (i = 0 gives one),
  // so a write that stops at a NUL or alters bytes would not match.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  LocalHttpServer server(LocalHttpServer::ok(body));

  ASSERT_TRUE(DownloadFile(server.url().c_str(), m_target.c_str(), record));
  EXPECT_EQ(fileText(), body);
  ASSERT_FALSE(g_reports.empty());
  // 4096-byte pieces: 12288 of 1,000,000 bytes is the first whole percent.
  EXPECT_EQ(g_reports.front(), 1);
  EXPECT_EQ(g_reports.back(), 100);
  // Strictly greater: no percentage is reported twice.
  for (size_t i = 1; i < g_reports.size(); ++i) EXPECT_GT(g_reports[i], g_reports[i - 1]);
}

TEST_F(DownloadTest, SmallBodyGivesOneReport) {
  LocalHttpServer server(LocalHttpServer::ok("[Brantel]\r\nVersion=4.1\r\n"));
  ASSERT_TRUE(DownloadFile(server.url().c_str(), m_target.c_str(), record));
  // A body smaller than one piece gives only the closing 100.
  EXPECT_EQ(g_reports, std::vector<int>{100});
  EXPECT_EQ(fileText(), "[Brantel]\r\nVersion=4.1\r\n");
  // A null callback is accepted, and a second download over the file the first one made succeeds.
  EXPECT_TRUE(DownloadFile(server.url().c_str(), m_target.c_str(), nullptr));
}

TEST_F(DownloadTest, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    std::string response;
  };
  const Case cases[] = {
      {"no length", LocalHttpServer::ok("body without a length", false)},
      {"zero length", LocalHttpServer::ok("")},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\nConnection: close\r\n\r\n" + std::string(9000, 'x')},
      {"error page", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"},
  };
  // Nothing partial is left; a file the download did not make stays as it was.
  const std::string older = (m_dir / "older.exe").string();
  // Each case runs twice: into the fresh target, which must not appear, and over older.exe, which
  // must keep its text. A count of one entry shows that no partial or temporary file was left
  // beside it.
  for (const auto& c : cases) {
    std::ofstream(older) << "older download";
    LocalHttpServer server(c.response);
    EXPECT_FALSE(DownloadFile(server.url().c_str(), m_target.c_str(), record)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(m_target)) << c.what;
    LocalHttpServer again(c.response);
    EXPECT_FALSE(DownloadFile(again.url().c_str(), older.c_str(), record)) << c.what;
    std::ifstream in(older);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older download") << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1) << c.what;
  }
  // A non-HTTP URL fails the same way.
  EXPECT_FALSE(DownloadFile("file:///etc/hostname", m_target.c_str(), record));
  EXPECT_FALSE(std::filesystem::exists(m_target));
}

// The target is never opened: a link there is replaced by the new file on
// success and left alone on failure, and what it points to is not touched.
TEST_F(DownloadTest, ALinkAtTheTargetIsNeverFollowed) {
  const std::filesystem::path outside = m_dir / "outside";
  std::ofstream(outside) << "not yours";
  std::filesystem::create_symlink(outside, m_target);
  auto outsideText = [&] {
    std::ifstream in(outside);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  // The server announces 50000 bytes but sends 900 and closes.
  LocalHttpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\nConnection: close\r\n\r\n" + std::string(900, 'x'));
  EXPECT_FALSE(DownloadFile(cut.url().c_str(), m_target.c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_symlink(m_target));
  EXPECT_EQ(outsideText(), "not yours");

  LocalHttpServer server(LocalHttpServer::ok("new setup"));
  ASSERT_TRUE(DownloadFile(server.url().c_str(), m_target.c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::is_symlink(m_target));
  EXPECT_EQ(fileText(), "new setup");
  EXPECT_EQ(outsideText(), "not yours");
  // Two entries, the outside file and the new target, so nothing temporary stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 2);

  // A folder at the target is refused and kept.
  const std::string folder = (m_dir / "folder").string();
  std::filesystem::create_directory(folder);
  LocalHttpServer third(LocalHttpServer::ok("data"));
  EXPECT_FALSE(DownloadFile(third.url().c_str(), folder.c_str(), nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Three entries: outside, the downloaded target and the untouched folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 3);
}

// A body larger than allowed is refused while it comes, not read to its
// end: the server is cut off long before it has sent it all.
TEST_F(DownloadTest, ABodyOverItsLengthOrTheLimitStopsWhileItDownloads) {
  // 64 MiB, far more than either case lets through.
  constexpr std::uint64_t kHuge = 64ull << 20;
  struct Case {
    const char* what;
    std::string head;
    bool chunked;
    std::uint64_t limit;
  } cases[] = {
      // Chunked framing: libcurl reads past the announced length.
      {"more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nTransfer-Encoding: chunked\r\n\r\n", true, 0},
      {"announced over the limit", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHuge) + "\r\n\r\n", false,
       64 * 1024},
  };
  for (const auto& c : cases) {
    LocalHttpServer server("");
    server.SetStreamedBody(c.head, kHuge, c.chunked);
    EXPECT_FALSE(DownloadFile(server.url().c_str(), m_target.c_str(), nullptr, 0644, c.limit)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(m_target)) << c.what;
    // Less than a quarter of the body was sent, which shows the download stopped early instead of
    // reading to the end.
    EXPECT_LT(server.streamedBytesSent(), kHuge / 4) << c.what;
  }
  // Within the limit it is an ordinary download.
  LocalHttpServer server(LocalHttpServer::ok(std::string(64 * 1024, 'v')));
  // A body of exactly the limit, 65536 bytes, is accepted.
  EXPECT_TRUE(DownloadFile(server.url().c_str(), m_target.c_str(), nullptr, 0644, 64 * 1024));
}

// The target's folder does not exist, so the download fails and no progress is reported.
TEST_F(DownloadTest, UnwritableTargetFails) {
  LocalHttpServer server(LocalHttpServer::ok("data"));
  std::string target = (m_dir / "missing" / "file").string();
  EXPECT_FALSE(DownloadFile(server.url().c_str(), target.c_str(), record));
  EXPECT_TRUE(g_reports.empty());
}

}  // namespace
