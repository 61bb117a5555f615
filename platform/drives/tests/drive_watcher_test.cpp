#include "platform/drives/drive_watcher.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testsupport/temp_machine.h"

namespace lockvane::drives {
namespace {

void inOtherProcess(void (*change)()) {
  pid_t pid = fork();
  if (pid == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

DriveRecord drive(char letter, const char* target) {
  DriveRecord d;
  d.letter = letter;
  d.target = target;
  return d;
}

TEST(DriveWatcher, ReportsChangesOtherProcessesMade) {
  testing::TempMachine m;
  ASSERT_TRUE(AddDrive(drive('C', "\\Device\\HarddiskVolume1")));
  ASSERT_TRUE(AddDrive(drive('E', "\\Device\\HarddiskVolume5")));
  std::vector<std::pair<char, DriveEvent>> seen;
  DriveWatcher watcher([&](char l, DriveEvent e) { seen.emplace_back(l, e); });
  EXPECT_FALSE(watcher.Poll());

  inOtherProcess([] {
    AddDrive(drive('K', "\\Device\\Harddisk1\\Partition1"));
    RemoveDrive('E');
    PutDrive(drive('C', "\\Device\\HarddiskVolume9"));
  });
  EXPECT_TRUE(watcher.Poll());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair('C', DriveEvent::kChanged));
  EXPECT_EQ(seen[1], std::make_pair('E', DriveEvent::kRemoved));
  EXPECT_EQ(seen[2], std::make_pair('K', DriveEvent::kArrived));
  EXPECT_FALSE(watcher.Poll());
  // A change that leaves letters as they were (a label) reports nothing.
  DriveRecord c;
  ASSERT_TRUE(GetDrive('C', &c));
  c.label = "New";
  ASSERT_TRUE(PutDrive(c));
  EXPECT_FALSE(watcher.Poll());
  EXPECT_EQ(seen.size(), 3u);
}

// A key pulled and plugged back in between two polls leaves the letters as
// they were; the watcher must still report it leaving and coming back, or
// whoever watches keys never hears of either. A table made before the drive
// log existed (a machine prepared earlier) gains the log on first use.
TEST(DriveWatcher, ALetterThatLeavesAndComesBackBetweenPollsIsReportedBoth) {
  for (const bool olderTable : {false, true}) {
    SCOPED_TRACE(olderTable ? "older table" : "new table");
    testing::TempMachine m;
    ASSERT_TRUE(AddDrive(drive('K', "\\Device\\Harddisk1\\Partition1")));
    if (olderTable) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((m.folder() + "/drives/table.db").c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "DROP TABLE drive_log; DELETE FROM meta WHERE key = 'log_trimmed_to';"
                                 " PRAGMA user_version = 1;", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    std::vector<std::pair<char, DriveEvent>> seen;
    DriveWatcher watcher([&](char l, DriveEvent e) { seen.emplace_back(l, e); });
    inOtherProcess([] {
      RemoveDrive('K');
      AddDrive(drive('K', "\\Device\\Harddisk1\\Partition1"));
    });
    EXPECT_TRUE(watcher.Poll());
    const std::vector<std::pair<char, DriveEvent>> expected{{'K', DriveEvent::kRemoved}, {'K', DriveEvent::kArrived}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(watcher.Poll());
  }
}

}  // namespace
}  // namespace lockvane::drives
