#include "platform/hostfs/host_fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/temp_folder.h"

namespace fs = std::filesystem;
using namespace lockvane::hostfs;
using lockvane::text::Utf8ToUtf16;

namespace {

class HostFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.path().empty());
    m_top = m_folder.path();
    fs::create_directories(m_top / "box" / "sub");
    fs::create_directories(m_top / "outside");
    std::ofstream(m_top / "outside" / "secret") << "secret";
    std::ofstream(m_top / "box" / "sub" / "inner") << "inner";
    fs::create_symlink(m_top / "outside" / "secret", m_top / "box" / "out-link");
    fs::create_symlink(m_top / "outside", m_top / "box" / "out-dir");
    fs::create_symlink("sub/inner", m_top / "box" / "in-link");
  }

  BeneathPath at(const char* rel) const { return {Utf8ToUtf16((m_top / "box").string()), Utf8ToUtf16(rel)}; }

  lockvane::testing::TempFolder m_folder{"hostfs"};
  fs::path m_top;
};

}  // namespace

TEST_F(HostFsTest, LinksAndDotDotNeverLeaveTheFolder) {
  struct Case { const char* rel; bool opens; };
  const Case cases[] = {
      {"sub/inner", true},         {"sub\\inner", true},     {"in-link", true},
      {"out-link", false},         {"out-dir/secret", false}, {"../outside/secret", false},
      {"sub/../../outside/secret", false},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    const int fd = openBeneath(at(c.rel), OPEN_EXISTING, false, false);
    EXPECT_EQ(fd >= 0, c.opens) << c.rel;
    if (fd >= 0) {
      closeHandle(fd);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.rel;
    }
    FileStat st;
    EXPECT_EQ(statBeneath(at(c.rel), &st), c.opens) << c.rel;
  }
  // Creating through a link that leads out fails too, and writes nothing there.
  EXPECT_LT(openBeneath(at("out-dir/new"), CREATE_NEW, true, false), 0);
  EXPECT_FALSE(fs::exists(m_top / "outside" / "new"));
  EXPECT_FALSE(createDirectoryBeneath(at("out-dir/d")));
  EXPECT_FALSE(deleteFileBeneath(at("out-dir/secret")));
  EXPECT_TRUE(fs::exists(m_top / "outside" / "secret"));
}

TEST_F(HostFsTest, ListingLeavesOutLinksThatLeadOut) {
  std::vector<DirEntry> entries;
  ASSERT_TRUE(listBeneath(at(""), &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(lockvane::text::Utf16ToUtf8(e.name));
  std::sort(names.begin() + 2, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "in-link", "sub"}));
}

TEST_F(HostFsTest, MovesStayInOneRootAndMayRefuseToReplace) {
  std::ofstream(m_top / "box" / "a") << "a";
  std::ofstream(m_top / "box" / "b") << "b";
  EXPECT_FALSE(moveBeneath(at("a"), at("b"), false));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(moveBeneath(at("a"), at("b"), true));
  EXPECT_FALSE(fs::exists(m_top / "box" / "a"));

  BeneathPath other{Utf8ToUtf16((m_top / "outside").string()), u"moved"};
  EXPECT_FALSE(moveBeneath(at("b"), other, true));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(fs::exists(m_top / "box" / "b"));
}

TEST_F(HostFsTest, DispositionsFollowCreateFile) {
  struct Case { DWORD disposition; bool exists; bool opens; std::uintmax_t sizeAfter; };
  const Case cases[] = {
      {CREATE_NEW, true, false, 5},       {CREATE_NEW, false, true, 0},
      {CREATE_ALWAYS, true, true, 0},     {OPEN_EXISTING, false, false, 0},
      {OPEN_EXISTING, true, true, 5},     {OPEN_ALWAYS, false, true, 0},
      {TRUNCATE_EXISTING, true, true, 0}, {TRUNCATE_EXISTING, false, false, 0},
  };
  for (const auto& c : cases) {
    fs::remove(m_top / "box" / "f");
    if (c.exists) std::ofstream(m_top / "box" / "f") << "12345";
    const int fd = openBeneath(at("f"), c.disposition, true, false);
    EXPECT_EQ(fd >= 0, c.opens) << c.disposition << " " << c.exists;
    closeHandle(fd);
    if (fs::exists(m_top / "box" / "f")) {
      EXPECT_EQ(fs::file_size(m_top / "box" / "f"), c.sizeAfter);
    }
  }
}
