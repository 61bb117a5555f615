// What a sync folder is, as the person at the console sees it, and the look
// into a file system that never answers: shared by whoever asks meanwhile,
// given up after each caller's wait, never waited for again while it is
// stuck, and done with once the mount goes.
#include "core/system/sync_folder_look.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/text/utf16.h"
#include "testsupport/hung_mount.h"
#include "testsupport/scratch_user.h"
#include "testsupport/temp_machine.h"
#include "testsupport/wait_until.h"

namespace lockvane::core {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class SyncFolderLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to act as other accounts";
    ASSERT_TRUE(person.made() && other.made()) << "useradd failed";
    std::ofstream(machine.path() / "console_user") << person.name() << "\n";
    fs::permissions(machine.path(), fs::perms(0755));
  }
  // A folder of `owner`'s in the machine folder.
  std::string folderOf(const std::string& name, const testing::ScratchUser& owner) {
    const std::string path = machine.makeFolder(name);
    EXPECT_EQ(chown(path.c_str(), owner.uid(), owner.gid()), 0);
    return path;
  }
  static SyncFolderState stateOf(const std::string& path, int waitMs = kSyncLookCommandWaitMs) {
    return LookAtSyncFolder(text::Utf8ToUtf16(path), waitMs).state;
  }

  testing::TempMachine machine;
  testing::ScratchUser person{"lvslp"};
  testing::ScratchUser other{"lvslo"};
};

TEST_F(SyncFolderLookTest, EachKindOfFolderIsToldApart) {
  const std::string own = folderOf("Own", person);
  const std::string readOnly = folderOf("ReadOnly", person);
  const std::string options =
      "size=1m,mode=0755,uid=" + std::to_string(person.uid()) + ",gid=" + std::to_string(person.gid());
  ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, options.c_str()), 0) << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{readOnly};
  const std::string shut = folderOf("Shut", other);
  fs::permissions(shut, fs::perms(0700));
  std::ofstream(machine.folder() + "/AFile") << "x";
  fs::create_symlink(own, machine.folder() + "/Link");
  folderOf("Outer", person);
  fs::create_symlink(own, machine.folder() + "/Outer/Inner");
  struct Case {
    std::string path;
    SyncFolderState state;
  };
  const Case cases[] = {
      {own, SyncFolderState::kOk},
      {machine.folder() + "/Missing", SyncFolderState::kMissing},
      {machine.folder() + "/AFile", SyncFolderState::kMissing},
      {machine.folder() + "/Link", SyncFolderState::kLink},
      {machine.folder() + "/Outer/Inner/Deeper", SyncFolderState::kLink},
      {folderOf("Theirs", other), SyncFolderState::kNotPersons},
      {shut + "/Below", SyncFolderState::kNoPermission},
      {readOnly, SyncFolderState::kNoPermission},
  };
  for (const Case& c : cases) EXPECT_EQ(stateOf(c.path), c.state) << c.path;
  // The space of a usable folder comes with the look.
  const SyncFolderLook look = LookAtSyncFolder(text::Utf8ToUtf16(own), kSyncLookCommandWaitMs);
  EXPECT_TRUE(look.spaceKnown);
  EXPECT_GT(look.total, 0u);
}

TEST_F(SyncFolderLookTest, ALookIntoAHungMountIsSharedGivenUpAndNeverWaitedForAgain) {
  const std::string hung = folderOf("Hung", person);
  auto stuck = std::make_unique<testing::HungMount>(hung, person.uid(), person.gid());
  ASSERT_TRUE(stuck->mounted()) << std::strerror(errno);
  const int before = SyncFolderLooksOut();
  // Four callers at once share one look and each gives up after its wait.
  std::vector<std::thread> callers;
  std::vector<SyncFolderState> seen(4, SyncFolderState::kOk);
  for (std::size_t i = 0; i < seen.size(); ++i)
    callers.emplace_back([&, i] { seen[i] = stateOf(hung, 300); });
  for (std::thread& caller : callers) caller.join();
  for (SyncFolderState state : seen) EXPECT_EQ(state, SyncFolderState::kNotAnswering);
  EXPECT_EQ(SyncFolderLooksOut(), before + 1);
  // Asked again and again while it is stuck: answered without a wait, and
  // no new look is sent after it. Fifty waits would take fifteen seconds.
  const auto asked = Clock::now();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(stateOf(hung, 300), SyncFolderState::kNotAnswering);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
  EXPECT_EQ(SyncFolderLooksOut(), before + 1);
  // Once the mount goes, the stuck look ends and the folder is seen again.
  stuck.reset();
  EXPECT_TRUE(testing::WaitUntilEvery([&] { return SyncFolderLooksOut() == before; }, std::chrono::milliseconds(10),
                                      std::chrono::seconds(10)));
  EXPECT_EQ(stateOf(hung), SyncFolderState::kOk);
}

}  // namespace
}  // namespace lockvane::core
