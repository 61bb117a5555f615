// The mapping drive at the edges of its backing disk: a full disk, growth
// far beyond it, files unlinked while open and the longest names. The box
// folder lives on a small tmpfs each test mounts, so nothing here can fill
// the machine's disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/cloud/tests/support/mount_fixture.h"

using namespace lockvane::testing;

namespace {

constexpr const char* kTmpfsSize = "size=2m";

class MappingLimitsTest : public MountFixture {
 protected:
  void SetUp() override {
    MountFixture::SetUp();
    ASSERT_EQ(::mount("tmpfs", (m_top / "sync").c_str(), "tmpfs", 0, kTmpfsSize), 0) << std::strerror(errno);
    m_tmpfs = true;
    ASSERT_EQ(mountBox("Box", m_key), ERROR_SUCCESS);
  }

  void TearDown() override {
    MountFixture::TearDown();
    if (m_tmpfs) ::umount2((m_top / "sync").c_str(), MNT_DETACH);
  }

  unsigned long long freeBytes() const {
    struct statvfs vfs {};
    EXPECT_EQ(::statvfs((m_top / "sync").c_str(), &vfs), 0);
    return static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  }

  // Fills the tmpfs with a plain file beside the box, then frees `leave` bytes.
  void fillDisk(off_t leave) {
    const fs::path filler = m_top / "sync" / "filler";
    const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> page(4096, 'f');
    while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    EXPECT_EQ(errno, ENOSPC);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ASSERT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0);
    ::close(fd);
  }

  off_t sizeOnDrive(const std::string& rel) const {
    struct stat st {};
    EXPECT_EQ(::stat(onDrive(rel).c_str(), &st), 0) << rel;
    return st.st_size;
  }

  BoxKey m_key{3};
  bool m_tmpfs = false;
};

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

}  // namespace

// Growth beyond the free space is refused at once, and the file keeps its size.
TEST_F(MappingLimitsTest, GrowthBeyondTheFreeSpaceIsRefusedUpFront) {
  writeFile(onDrive("Box/f"), bytesOf("small"));
  const unsigned long long before = freeBytes();
  const off_t huge = 999999999999999LL;
  const off_t justOver = static_cast<off_t>(before) + 4096;
  for (off_t size : {huge, justOver}) {
    errno = 0;
    EXPECT_NE(::truncate(onDrive("Box/f").c_str(), size), 0) << size;
    EXPECT_EQ(errno, ENOSPC) << size;
    EXPECT_EQ(sizeOnDrive("Box/f"), 5) << size;
  }
  const int fd = ::open(onDrive("Box/f").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (off_t offset : {huge, justOver, off_t(INT64_MAX - 10)}) {
    errno = 0;
    EXPECT_EQ(::pwrite(fd, "x", 1, offset), -1) << offset;
    EXPECT_TRUE(errno == ENOSPC || errno == EFBIG || errno == EINVAL) << offset << " " << std::strerror(errno);
    EXPECT_EQ(sizeOnDrive("Box/f"), 5) << offset;
  }
  ::close(fd);
  EXPECT_EQ(readFile(onDrive("Box/f")), bytesOf("small"));
  EXPECT_GE(freeBytes() + 4096, before);
  // Growth that fits still reads back zeros.
  ASSERT_EQ(::truncate(onDrive("Box/f").c_str(), 100000), 0);
  std::vector<std::uint8_t> expected = bytesOf("small");
  expected.resize(100000, 0);
  EXPECT_EQ(readFile(onDrive("Box/f")), expected);
}

// A full disk says ENOSPC; a write lands whole or the file keeps its size.
TEST_F(MappingLimitsTest, AFullDiskFailsWritesWithoutGrowingTheFile) {
  fillDisk(64 * 1024);
  const int fd = ::open(onDrive("Box/log").c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> written;
  const auto chunk = pattern(6000, 1);
  ssize_t n;
  while ((n = ::write(fd, chunk.data(), chunk.size())) == static_cast<ssize_t>(chunk.size()))
    written.insert(written.end(), chunk.begin(), chunk.end());
  const int err = errno;
  if (n > 0) written.insert(written.end(), chunk.begin(), chunk.begin() + n);  // a truthful partial count
  EXPECT_EQ(n > 0 ? ENOSPC : err, ENOSPC) << std::strerror(err);
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(sizeOnDrive("Box/log"), static_cast<off_t>(written.size()));
  // A further write fits whole (the last page's rest) or fails the same way
  // and leaves the file as it was.
  for (std::size_t size : {std::size_t(70000), std::size_t(4096), std::size_t(700), std::size_t(1)}) {
    const auto more = pattern(size, 9);
    errno = 0;
    const ssize_t put = ::write(fd, more.data(), size);
    if (put == static_cast<ssize_t>(size)) {
      written.insert(written.end(), more.begin(), more.end());
    } else {
      EXPECT_EQ(put, -1) << size;
      EXPECT_EQ(errno, ENOSPC) << size;
    }
    EXPECT_EQ(sizeOnDrive("Box/log"), static_cast<off_t>(written.size())) << size;
  }
  ::close(fd);
  EXPECT_EQ(readFile(onDrive("Box/log")), written);
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(decryptStored(m_key, boxFolder("Box") / "log.LVCFS", &stored));
  EXPECT_EQ(stored, written);
}

// A file that cannot get its header on a full disk is not left behind.
TEST_F(MappingLimitsTest, ACreateOnAFullDiskLeavesNoFile) {
  writeFile(onDrive("Box/keep"), bytesOf("kept"));
  fillDisk(0);
  for (int flags : {O_CREAT | O_WRONLY, O_CREAT | O_EXCL | O_RDWR, O_CREAT | O_TRUNC | O_WRONLY}) {
    errno = 0;
    const int fd = ::open(onDrive("Box/new").c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_EQ(fd, -1) << flags;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(errno, ENOSPC) << flags;
    EXPECT_FALSE(fs::exists(boxFolder("Box") / "new.LVCFS")) << flags;
    EXPECT_FALSE(fs::exists(onDrive("Box/new"))) << flags;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(onDrive("Box"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep"});
  EXPECT_EQ(readFile(onDrive("Box/keep")), bytesOf("kept"));
}

// An open file unlinked through the drive answers from its open handle.
TEST_F(MappingLimitsTest, AnUnlinkedOpenFileStillAnswers) {
  const int fd = ::open(onDrive("Box/gone").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abcdef", 6), 6);
  writeFile(onDrive("Box/target"), bytesOf("old"));
  const int target = ::open(onDrive("Box/target").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(target, 0);
  ASSERT_EQ(::unlink(onDrive("Box/gone").c_str()), 0);
  // Renaming over an open file unlinks it the same way.
  writeFile(onDrive("Box/other"), bytesOf("new"));
  ASSERT_EQ(::rename(onDrive("Box/other").c_str(), onDrive("Box/target").c_str()), 0);

  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0) << std::strerror(errno);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_size, 6);
  ASSERT_EQ(::fstat(target, &st), 0) << std::strerror(errno);
  EXPECT_EQ(st.st_nlink, 0u);
  char buf[8] = {};
  EXPECT_EQ(::pread(fd, buf, sizeof buf, 2), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(::pread(target, buf, sizeof buf, 0), 3);
  EXPECT_EQ(std::string(buf, 3), "old");
  EXPECT_EQ(::ftruncate(fd, 2), 0);
  EXPECT_EQ(::fsync(fd), 0);
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 2);
  EXPECT_FALSE(fs::exists(onDrive("Box/gone")));

  // Nothing of the unlinked files reaches the box folder, before or after close.
  auto boxNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(boxFolder("Box"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(boxNames(), std::vector<std::string>{"target.LVCFS"});
  ::close(fd);
  ::close(target);
  EXPECT_EQ(boxNames(), std::vector<std::string>{"target.LVCFS"});
  EXPECT_EQ(readFile(onDrive("Box/target")), bytesOf("new"));
}

// The drive's free space is the backing disk's, and it follows the disk as
// it fills, through the drive's root, a box and a file alike.
TEST_F(MappingLimitsTest, FreeSpaceIsTheBackingDisks) {
  writeFile(onDrive("Box/f"), bytesOf("x"));
  auto figures = [](const fs::path& p) {
    struct statvfs vfs {};
    EXPECT_EQ(::statvfs(p.c_str(), &vfs), 0) << p;
    return std::pair<unsigned long long, unsigned long long>(
        static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize,
        static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize);
  };
  for (off_t leave : {off_t(1024 * 1024), off_t(64 * 1024), off_t(0)}) {
    if (leave != 1024 * 1024) fillDisk(leave);
    const auto host = figures(m_top / "sync");
    EXPECT_EQ(host.first, 2u * 1024 * 1024);
    for (const fs::path& p : {m_drive, onDrive("Box"), onDrive("Box/f")}) {
      EXPECT_EQ(figures(p), host) << p << " " << leave;
    }
  }
}

// statvfs and pathconf name the longest name that really fits in the folder
// asked about, at every depth: one more character is ENAMETOOLONG.
TEST_F(MappingLimitsTest, TheNameLimitIsTheFoldersOwn) {
  const std::string deep(100, 'd');
  ASSERT_EQ(::mkdir(onDrive("Box/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(onDrive("Box/" + deep).c_str(), 0755), 0);
  const std::size_t ext = std::strlen(".LVCFS");
  for (const std::string& folder : {std::string(""), std::string("sub"), deep}) {
    const fs::path real = folder.empty() ? boxFolder("Box") : boxFolder("Box") / folder;
    const std::size_t byPath = 259 - real.string().size() - 1 - ext;
    const std::size_t expected = std::min<std::size_t>(byPath, 255 - ext);
    const fs::path onIt = folder.empty() ? onDrive("Box") : onDrive("Box/" + folder);
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(onIt.c_str(), &vfs), 0) << folder;
    EXPECT_EQ(vfs.f_namemax, expected) << folder;
    EXPECT_EQ(::pathconf(onIt.c_str(), _PC_NAME_MAX), static_cast<long>(expected)) << folder;

    const std::string longest(expected, 'n');
    writeFile(onIt / longest, bytesOf("fits"));
    EXPECT_EQ(readFile(onIt / longest), bytesOf("fits")) << folder;
    // A file in the folder answers for the folder too.
    ASSERT_EQ(::statvfs((onIt / longest).c_str(), &vfs), 0) << folder;
    EXPECT_EQ(vfs.f_namemax, expected) << folder;
    EXPECT_EQ(::mkdir((onIt / std::string(expected, 'm')).c_str(), 0755), 0) << folder;
    for (const std::string& tooLong : {longest + "n", longest + "nnnnnnnnnn"}) {
      errno = 0;
      const int fd = ::open((onIt / tooLong).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      EXPECT_EQ(fd, -1) << folder;
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(errno, ENAMETOOLONG) << folder;
      errno = 0;
      EXPECT_EQ(::mkdir((onIt / tooLong).c_str(), 0755), -1) << folder;
      EXPECT_EQ(errno, ENAMETOOLONG) << folder;
    }
  }
}
