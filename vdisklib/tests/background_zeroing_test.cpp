#include "vdisklib/background_zeroing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "testsupport/fixed_drive.h"
#include "testsupport/temp_machine.h"

namespace lockvane::vdisk {
namespace {

constexpr std::uint64_t kCluster = 4096;

class BackgroundZeroing : public ::testing::Test {
 protected:
  void SetUp() override {
    m_c = m_machine.folder() + "/c";
    std::filesystem::create_directories(m_c);
    ASSERT_TRUE(drives::AddDrive(testing::FixedNtfsDrive('C', m_c)));
  }

  // `clusters` clusters of `fill`, then a 512-byte trailer of 0x7E.
  void makeFile(const std::string& name, std::uint64_t clusters, char fill) {
    int fd = open((m_c + "/" + name).c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> data(clusters * kCluster, fill);
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    std::vector<char> trailer(512, 0x7E);
    ASSERT_EQ(write(fd, trailer.data(), trailer.size()), 512);
    close(fd);
  }

  std::string content(const std::string& name) {
    int fd = open((m_c + "/" + name).c_str(), O_RDONLY);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(m_c + "/" + name)), '\0');
    EXPECT_EQ(read(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return bytes;
  }

  // Many small runs: a job that keeps the zeroer busy for a while.
  void queueLongJob() {
    makeFile("long.vd", 1, 'l');
    ASSERT_EQ(truncate((m_c + "/long.vd").c_str(), 4ll << 30), 0);
    std::vector<ClusterRun> runs;
    for (std::uint64_t i = 0; i < (1u << 18); ++i) runs.push_back({2 * i + 2, 1});
    ASSERT_TRUE(ZeroLater(u"C:\\long.vd", std::move(runs), kCluster, 4ull << 30));
  }

  testing::TempMachine m_machine;
  std::string m_c;
};

TEST_F(BackgroundZeroing, RunsBecomeZeroUpToTheDiskAndTheTrailerStays) {
  makeFile("box.vd", 8, 'b');
  // The second run reaches past the disk (8 clusters): it is cut there.
  ASSERT_TRUE(ZeroLater(u"C:\\box.vd", {{1, 2}, {6, 10}}, kCluster, 8 * kCluster));
  WaitForZeroing();
  const std::string bytes = content("box.vd");
  std::string expected;
  for (char c : {'b', '\0', '\0', 'b', 'b', 'b', '\0', '\0'}) expected += std::string(kCluster, c);
  expected += std::string(512, '\x7E');
  EXPECT_EQ(bytes, expected);
}

// What an open stops is never zeroed, nor a container the driver holds
// open (another program may have opened it); a container made again under
// the zeroed one's name is another file and is left alone.
TEST_F(BackgroundZeroing, AStoppedOrOpenImageAndAFileMadeAgainAreLeftAlone) {
  makeFile("opened.vd", 4, 'o');
  makeFile("held.vd", 4, 'h');
  makeFile("again.vd", 4, 'a');
  queueLongJob();
  ASSERT_TRUE(ZeroLater(u"C:\\opened.vd", {{0, 4}}, kCluster, 4 * kCluster));
  ASSERT_TRUE(ZeroLater(u"C:\\held.vd", {{0, 4}}, kCluster, 4 * kCluster));
  ASSERT_TRUE(ZeroLater(u"C:\\again.vd", {{0, 4}}, kCluster, 4 * kCluster));
  StopZeroing(u"C:\\opened.vd");
  const int held = open((m_c + "/held.vd").c_str(), O_RDWR);  // as the driver holds an open disk
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(unlink((m_c + "/again.vd").c_str()), 0);
  makeFile("again.vd", 4, 'n');
  WaitForZeroing();
  close(held);
  EXPECT_EQ(content("opened.vd"), std::string(4 * kCluster, 'o') + std::string(512, '\x7E'));
  EXPECT_EQ(content("held.vd"), std::string(4 * kCluster, 'h') + std::string(512, '\x7E'));
  EXPECT_EQ(content("again.vd"), std::string(4 * kCluster, 'n') + std::string(512, '\x7E'));
  EXPECT_FALSE(ZeroLater(u"C:\\missing.vd", {{0, 1}}, kCluster, kCluster));
}

}  // namespace
}  // namespace lockvane::vdisk
