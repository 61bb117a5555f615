#include "platform/hostfs/host_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/hostfs/name_index.h"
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

// A FIFO in the folder is no file: opening it neither waits for a writer
// nor succeeds, whichever way it is asked for.
TEST_F(HostFsTest, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((m_top / "box" / "pipe").c_str(), 0600), 0);
  for (const bool write : {false, true}) {
    for (const DWORD disposition : {DWORD{OPEN_EXISTING}, DWORD{OPEN_ALWAYS}, DWORD{TRUNCATE_EXISTING}}) {
      SetLastError(0);
      EXPECT_LT(openBeneath(at("pipe"), disposition, write, false), 0) << write << " " << disposition;
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << write << " " << disposition;
    }
  }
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

// The suffix lookup answers from an index of the folder once it has looked
// there; every change made behind it afterwards must still be seen.
TEST_F(HostFsTest, ASuffixInAnyCaseIsFoundAfterEveryChangeBehindTheIndex) {
  const fs::path box = m_top / "box";
  auto find = [&](const char* folder, const char* stem) {
    std::u16string found;
    SetLastError(0);
    if (findNameWithSuffixNoCase(at(folder), Utf8ToUtf16(stem), u".LVCFS", &found))
      return lockvane::text::Utf16ToUtf8(found);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << stem;
    return std::string("-");
  };
  struct Step { std::function<void()> change; const char* stem; const char* expected; };
  const Step steps[] = {
      {[&] { std::ofstream(box / "a.txt.lvcfs") << "x"; }, "a.txt", "a.txt.lvcfs"},
      {[&] {}, "A.txt", "-"},  // the stem's case counts
      {[&] { std::ofstream(box / "b.LvCfS") << "x"; }, "b", "b.LvCfS"},
      {[&] { fs::remove(box / "b.LvCfS"); }, "b", "-"},
      {[&] { fs::rename(box / "a.txt.lvcfs", box / "sub" / "a.txt.Lvcfs"); }, "a.txt", "-"},
      {[&] { fs::rename(box / "sub" / "a.txt.Lvcfs", box / "c.lvcFS"); }, "c", "c.lvcFS"},
      {[&] { fs::create_directory(box / "d.lvcfs"); }, "d", "-"},  // folders are not files
      {[&] {
         fs::remove_all(box / "sub");
         fs::create_directory(box / "sub");
         std::ofstream(box / "sub" / "e.lvcfs") << "x";
       },
       "e", "-"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(find("", step.stem), step.expected) << step.stem;
  }
  // A folder made again under an old name is looked at afresh.
  EXPECT_EQ(find("sub", "e"), "e.lvcfs");
  fs::remove_all(box / "sub");
  fs::create_directory(box / "sub");
  EXPECT_EQ(find("sub", "e"), "-");
  std::ofstream(box / "sub" / "e.LVCFS") << "x";
  EXPECT_EQ(find("sub", "e"), "e.LVCFS");

  // More folders than the index keeps: the oldest are dropped and read again.
  for (int i = 0; i < 100; ++i) {
    const fs::path folder = box / ("many" + std::to_string(i));
    fs::create_directory(folder);
    std::ofstream(folder / "f.lvCFS") << "x";
    EXPECT_EQ(find(("many" + std::to_string(i)).c_str(), "f"), "f.lvCFS") << i;
  }
  for (int i = 0; i < 100; i += 9) {
    const fs::path folder = box / ("many" + std::to_string(i));
    fs::rename(folder / "f.lvCFS", folder / "f.LVcfs");
    EXPECT_EQ(find(("many" + std::to_string(i)).c_str(), "f"), "f.LVcfs") << i;
  }
}

// A folder whose names would take more than the index gives one folder is
// not indexed; its names are still found, before and after changes.
TEST_F(HostFsTest, AFolderTooLargeForTheIndexIsStillSearched) {
  namespace detail = lockvane::hostfs::detail;
  const fs::path big = m_top / "box" / "big";
  fs::create_directory(big);
  const std::string stem(150, 's');
  std::size_t bytes = 0;
  for (int i = 0; bytes <= detail::kMaxFolderBytes; ++i) {
    const std::string name = stem + std::to_string(i) + ".LVCFS";
    std::ofstream(big / name) << "";
    bytes += detail::indexCost(name);
  }
  std::ofstream(big / "wanted.lvCFS") << "";
  const int dirFd = ::open(big.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  std::vector<std::string> names;
  EXPECT_FALSE(detail::namesFoldedTo(dirFd, "wanted.lvcfs", &names));
  ::close(dirFd);
  std::u16string found;
  ASSERT_TRUE(findNameWithSuffixNoCase(at("big"), u"wanted", u".LVCFS", &found));
  EXPECT_EQ(found, u"wanted.lvCFS");
  fs::rename(big / "wanted.lvCFS", big / "wanted.LVcfs");
  ASSERT_TRUE(findNameWithSuffixNoCase(at("big"), u"wanted", u".LVCFS", &found));
  EXPECT_EQ(found, u"wanted.LVcfs");

  // A small folder of the same disk is indexed.
  const int smallFd = ::open((m_top / "box" / "sub").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(smallFd, 0);
  EXPECT_TRUE(detail::namesFoldedTo(smallFd, "inner", &names));
  EXPECT_EQ(names, std::vector<std::string>{"inner"});
  ::close(smallFd);
}

// A child made by fork (one that serves a drive of its own, say) shares the
// parent's open files: the changes the parent's index waits for must stay
// the parent's, and the child still finds what is there.
TEST_F(HostFsTest, AForkedChildLeavesTheParentsIndexCurrent) {
  namespace detail = lockvane::hostfs::detail;
  const fs::path sub = m_top / "box" / "sub";
  const int dirFd = ::open(sub.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  std::vector<std::string> names;
  ASSERT_TRUE(detail::namesFoldedTo(dirFd, "new.lvcfs", &names));
  EXPECT_TRUE(names.empty());
  std::ofstream(sub / "new.LVCFS") << "x";
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<std::string> seen;
    _exit(detail::namesFoldedTo(dirFd, "new.lvcfs", &seen) && seen == std::vector<std::string>{"new.LVCFS"} ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(detail::namesFoldedTo(dirFd, "new.lvcfs", &names));
  EXPECT_EQ(names, std::vector<std::string>{"new.LVCFS"});
  ::close(dirFd);
}

// Only file systems whose every change passes through this kernel are
// indexed: network and FUSE file systems change behind the events.
TEST(NameIndexFileSystems, OnlyLocalFileSystemsAreIndexed) {
  namespace detail = lockvane::hostfs::detail;
  struct Case { long type; bool local; };
  const Case cases[] = {
      {0xEF53, true},       {0x01021994, true},   {0x58465342, true},   {0x9123683E, true},
      {0x6969, false},      {0xFF534D42, false},  {0xFE534D42, false},  {0x65735546, false},
      {0x01021997, false},  {0x00C36400, false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::isLocalFileSystem(c.type), c.local) << std::hex << c.type;
}
