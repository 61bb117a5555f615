#include "platform/watch/folder_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "testsupport/temp_folder.h"
#include "testsupport/wait_until.h"

namespace lockvane::watch {
namespace {

namespace fs = std::filesystem;

// Each kind of change another process makes in a watched folder is told;
// a change in a folder inside it, or in a folder not watched, is not.
TEST(FolderWatcher, EachChangeInAWatchedFolderIsTold) {
  testing::TempFolder temp;
  const fs::path a = temp.path() / "a";
  const fs::path b = temp.path() / "b";
  const fs::path other = temp.path() / "other";
  for (const fs::path& p : {a, b, other, a / "inner"}) fs::create_directories(p);
  std::ofstream(a / "old") << "x";
  std::atomic<int> told{0};
  FolderWatcher watcher([&] { ++told; });
  ASSERT_TRUE(watcher.Start({a.string(), b.string()}));
  EXPECT_TRUE(watcher.Watching());

  struct Case {
    const char* what;
    std::function<void()> change;
    bool toldExpected;
  };
  const Case cases[] = {
      {"a file made", [&] { std::ofstream(b / "new") << "x"; }, true},
      {"a file written", [&] { std::ofstream(a / "old", std::ios::app) << "y"; }, true},
      {"a file renamed", [&] { fs::rename(a / "old", a / "renamed"); }, true},
      {"a file removed", [&] { fs::remove(b / "new"); }, true},
      {"a file moved in", [&] { std::ofstream(other / "moved") << "x"; fs::rename(other / "moved", b / "moved"); }, true},
      {"a file in a sub-folder", [&] { std::ofstream(a / "inner" / "deep") << "x"; }, false},
      {"a file in another folder", [&] { std::ofstream(other / "elsewhere") << "x"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whatever the previous case still has on its way arrives first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    told = 0;
    c.change();
    if (c.toldExpected) {
      EXPECT_TRUE(testing::WaitUntil([&] { return told.load() > 0; }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(told.load(), 0);
    }
  }

  // Stopped, nothing more is told.
  watcher.Stop();
  EXPECT_FALSE(watcher.Watching());
  told = 0;
  std::ofstream(a / "after") << "x";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(told.load(), 0);
}

TEST(FolderWatcher, AFolderThatIsMissingOrGoesLeavesTheCallerLooking) {
  testing::TempFolder temp;
  const fs::path there = temp.path() / "there";
  fs::create_directories(there);
  {
    FolderWatcher watcher([] {});
    EXPECT_FALSE(watcher.Start({there.string(), (temp.path() / "missing").string()}));
    EXPECT_FALSE(watcher.Watching());
  }
  {
    // A file is no folder.
    std::ofstream(temp.path() / "file") << "x";
    FolderWatcher watcher([] {});
    EXPECT_FALSE(watcher.Start({(temp.path() / "file").string()}));
  }
  std::atomic<int> told{0};
  FolderWatcher watcher([&] { ++told; });
  ASSERT_TRUE(watcher.Start({there.string()}));
  fs::remove_all(there);
  // The watcher marks itself lost before it tells, so wait for both.
  EXPECT_TRUE(testing::WaitUntil([&] { return !watcher.Watching() && told.load() > 0; }));
}

}  // namespace
}  // namespace lockvane::watch
