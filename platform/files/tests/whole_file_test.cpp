/*
 * Runs each test in a fresh temporary folder. entries() proves no temporary is left beside the
 * results, and contents() reads what landed under a name.
 */
#include "platform/files/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;
using namespace lockvane::files;

namespace {

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    m_dir = m_folder.path();
  }

  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir), {})); }

  lockvane::testing::TempFolder m_folder{"lv-files"};
  fs::path m_dir;
};

TEST_F(WholeFileTest, PrivateFileIsCreatedOnceAndReadBack) {
  fs::path p = m_dir / "keys";
  char buf[4];
  EXPECT_EQ(ReadPrivateFile(p, buf, 4), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(CreatePrivateFileOnce(p, "abcd", 4), ERROR_SUCCESS);
  // Success here does not mean these bytes went in.
  ASSERT_EQ(CreatePrivateFileOnce(p, "wxyz", 4), ERROR_SUCCESS);  // the first one stays
  ASSERT_EQ(ReadPrivateFile(p, buf, 4), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(), 1u);  // no temporary left behind
  // A 4-byte file asked for as 3 bytes is refused, not truncated.
  EXPECT_EQ(ReadPrivateFile(p, buf, 3), ERROR_INVALID_DATA);
}

TEST_F(WholeFileTest, PrivateFileReachableByOthersIsRefused) {
  fs::path p = m_dir / "keys";
  ASSERT_EQ(CreatePrivateFileOnce(p, "abcd", 4), ERROR_SUCCESS);
  ::chmod(p.c_str(), 0644);
  char buf[4];
  // Mode 0644 adds group and other read bits, which the owner-only check refuses.
  EXPECT_EQ(ReadPrivateFile(p, buf, 4), ERROR_ACCESS_DENIED);
  fs::path link = m_dir / "link";
  ::chmod(p.c_str(), 0600);
  fs::create_symlink(p, link);
  // The file itself is private again, but the symlink to it is not followed.
  EXPECT_NE(ReadPrivateFile(link, buf, 4), ERROR_SUCCESS);
}

TEST_F(WholeFileTest, ReplaceWritesWholeContent) {
  fs::path p = m_dir / "f.bin";
  ASSERT_EQ(ReplaceFileContents(p, "first", 5), ERROR_SUCCESS);
  ASSERT_EQ(ReplaceFileContents(p, "second", 6), ERROR_SUCCESS);
  EXPECT_EQ(contents(p), "second");
  EXPECT_EQ(entries(), 1u);
  // A missing parent folder fails already when the temporary is made.
  EXPECT_NE(ReplaceFileContents(m_dir / "missing" / "f.bin", "x", 1), ERROR_SUCCESS);
}

TEST_F(WholeFileTest, NewFileTakesFirstFreeName) {
  auto nameFor = [&](int n) { return m_dir / (n == 0 ? std::string("b.lvb") : "b(" + std::to_string(n) + ").lvb"); };
  fs::path written;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WriteNewFile(nameFor, "data", 4, &written), ERROR_SUCCESS);
  // Three calls take b.lvb, b(1).lvb and b(2).lvb in turn; written holds the last.
  EXPECT_EQ(written, m_dir / "b(2).lvb");
  EXPECT_EQ(contents(m_dir / "b.lvb"), "data");
  EXPECT_EQ(entries(), 3u);
  auto onlyOne = [&](int n) { return n == 0 ? m_dir / "b.lvb" : fs::path(); };
  // onlyOne offers one taken name and then an empty path, which ends the search; the unused
  // temporary is removed, so the count stays 3.
  EXPECT_EQ(WriteNewFile(onlyOne, "data", 4, &written), ERROR_FILE_EXISTS);
  EXPECT_EQ(entries(), 3u);
}

TEST_F(WholeFileTest, ConcurrentWritersNeverShareAName) {
  auto nameFor = [&](int n) { return m_dir / ("c" + std::to_string(n)); };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(WriteNewFile(nameFor, "x", 1, nullptr), ERROR_SUCCESS);
    });
  for (auto& t : threads) t.join();
  // 8 threads times 5 writes must give 40 distinct names.
  EXPECT_EQ(entries(), 40u);
}

}  // namespace

namespace {

TEST_F(WholeFileTest, ReadHeadStopsAtTheEnd) {
  fs::path p = m_dir / "short";
  ASSERT_EQ(ReplaceFileContents(p, "abc", 3), ERROR_SUCCESS);
  char buf[8] = {};
  // Preset to a wrong value to show it is overwritten, with 0 on failure.
  std::size_t read = 99;
  ASSERT_EQ(ReadFileHead(p, buf, sizeof buf, &read), ERROR_SUCCESS);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(ReadFileHead(m_dir / "none", buf, sizeof buf, &read), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read, 0u);
  // A folder opens read-only without error, so this comes from the explicit directory check.
  EXPECT_EQ(ReadFileHead(m_dir, buf, sizeof buf, &read), ERROR_ACCESS_DENIED);
}

}  // namespace
