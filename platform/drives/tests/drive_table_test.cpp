/*
 * Checks the drive table under the machine folder. The tests cover field round trips, refused
 * taken or missing letters, listener events, and the change counter and its copy in the change
 * file. They also cover adds from forked processes and from threads at once, a table file made
 * afresh at the same path, disk numbering and network letters. Each test starts from a fresh
 * TempMachine, so letters and counters begin empty.
 */
#include "platform/drives/drive_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives/dos_devices.h"
#include "testsupport/temp_machine.h"
#include "platform/win32/errors.h"

namespace lockvane::drives {
namespace {

// Every field is set to a value that differs from its default, so a round trip that loses a field
// shows it.
DriveRecord folderDrive(char letter, const std::string& host) {
  DriveRecord d;
  d.letter = letter;
  d.target = "\\Device\\HarddiskVolume3";
  d.type = DRIVE_FIXED;
  d.fileSystem = "NTFS";
  d.label = "Data";
  d.serial = 0x1234ABCD;
  d.sparse = true;
  d.hostFolder = host;
  return d;
}

TEST(DriveTable, RecordRoundTripsWithEveryField) {
  testing::TempMachine machine;
  // Lookups take either case, as RemoveDrive('f') further down also shows.
  DriveRecord d = folderDrive('e', "/tmp/x");  // lower case is stored upper
  d.freeBytes = 5ull << 40;  // above 32 bits
  d.totalBytes = 6ull << 40;
  d.backing = "/img/key.img";
  d.backingOffset = 63 * 512;
  d.backingLength = 100ull << 20;
  d.physicalDrive = 4;
  ASSERT_TRUE(AddDrive(d));
  DriveRecord back;
  ASSERT_TRUE(GetDrive('E', &back));
  EXPECT_EQ(back.letter, 'E');
  EXPECT_EQ(back.target, d.target);
  EXPECT_EQ(back.type, DRIVE_FIXED);
  EXPECT_EQ(back.fileSystem, "NTFS");
  EXPECT_EQ(back.label, "Data");
  EXPECT_EQ(back.serial, 0x1234ABCDu);
  EXPECT_TRUE(back.sparse);
  EXPECT_EQ(back.freeBytes, d.freeBytes);
  EXPECT_EQ(back.totalBytes, d.totalBytes);
  EXPECT_EQ(back.hostFolder, "/tmp/x");
  EXPECT_EQ(back.backing, d.backing);
  EXPECT_EQ(back.backingOffset, d.backingOffset);
  EXPECT_EQ(back.backingLength, d.backingLength);
  EXPECT_EQ(back.physicalDrive, 4);
}

TEST(DriveTable, AddRefusesTakenLetterRemoveRefusesMissingOne) {
  testing::TempMachine machine;
  ASSERT_TRUE(AddDrive(folderDrive('F', "/a")));
  // A second add on a taken letter fails and keeps the first record, so the host folder stays
  // "/a".
  EXPECT_FALSE(AddDrive(folderDrive('F', "/b")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  DriveRecord back;
  ASSERT_TRUE(GetDrive('F', &back));
  EXPECT_EQ(back.hostFolder, "/a");
  ASSERT_TRUE(RemoveDrive('f'));
  EXPECT_FALSE(RemoveDrive('F'));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A digit is no drive letter, so the call fails with ERROR_INVALID_DRIVE before it needs the
  // null output.
  EXPECT_FALSE(GetDrive('1', nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DRIVE);
}

TEST(DriveTable, ListenersHearArrivalChangeAndRemovalAndCounterGrows) {
  testing::TempMachine machine;
  std::vector<std::pair<char, DriveEvent>> seen;
  int id = Subscribe([&](char l, DriveEvent e) { seen.emplace_back(l, e); });
  std::uint64_t before = ChangeCounter();
  // PutDrive adds or replaces: the first call on G is reported as an arrival, the second as a
  // change.
  ASSERT_TRUE(PutDrive(folderDrive('G', "/a")));
  ASSERT_TRUE(PutDrive(folderDrive('G', "/b")));
  ASSERT_TRUE(RemoveDrive('G'));
  EXPECT_FALSE(RemoveDrive('G'));  // a failure announces nothing
  Unsubscribe(id);
  ASSERT_TRUE(PutDrive(folderDrive('H', "/a")));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair('G', DriveEvent::kArrived));
  EXPECT_EQ(seen[1], std::make_pair('G', DriveEvent::kChanged));
  EXPECT_EQ(seen[2], std::make_pair('G', DriveEvent::kRemoved));
  // Four writes succeeded: three on G while subscribed and H after unsubscribing. The failed
  // removal adds nothing. The change file holds the same counter as a decimal number.
  EXPECT_EQ(ChangeCounter(), before + 4);
  std::ifstream f(ChangeFilePath());
  std::uint64_t inFile = 0;
  f >> inFile;
  EXPECT_EQ(inFile, before + 4);
}

// The children run with and without the parent's thread holding the table
// open when it forks: a connection must not cross the fork.
TEST(DriveTable, ProcessesAddingLettersAtOnceLoseNothing) {
  // When parentHoldsTheTable is set, the parent writes 'Z' before forking, so every child starts
  // from a process that has already used the table.
  for (bool parentHoldsTheTable : {false, true}) {
    SCOPED_TRACE(parentHoldsTheTable ? "parent holds the table" : "parent never opened it");
    testing::TempMachine machine;
    if (parentHoldsTheTable) ASSERT_TRUE(PutDrive(folderDrive('Z', "/z")));
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
      pid_t pid = fork();
      if (pid == 0) {
        bool ok = true;
        for (int i = 0; i < 5; ++i) {
          // Child p takes letters 'A'+5p to 'A'+5p+4, so the four children cover A to T without
          // overlap and Z stays free.
          char letter = static_cast<char>('A' + p * 5 + i);
          ok = ok && AddDrive(folderDrive(letter, "/x"));
        }
        // _exit skips the test framework's exit handlers in the child. The exit status tells the
        // parent whether all five adds succeeded.
        _exit(ok ? 0 : 1);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Twenty adds, plus Z when the parent wrote it first, each raise the counter by one.
    const std::size_t before = parentHoldsTheTable ? 1 : 0;
    EXPECT_EQ(ListDrives().size(), 20u + before);
    EXPECT_EQ(ChangeCounter(), 20u + before);
  }
}

// Each thread keeps a connection of its own; writers on several at once
// must wait for each other's write lock, not fail on it.
TEST(DriveTable, ThreadsAddingAndListingAtOnceLoseNothing) {
  testing::TempMachine machine;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 5; ++i) {
        // Each thread lists right after its own add, so an empty listing can only mean a lost
        // write and counts as a failure.
        if (!AddDrive(folderDrive(static_cast<char>('A' + t * 5 + i), "/x"))) ++failures;
        if (ListDrives().empty()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ListDrives().size(), 20u);
  EXPECT_EQ(ChangeCounter(), 20u);
}

// A thread keeps its connection between calls; it must still follow the
// table when the file at that path is made afresh.
TEST(DriveTable, ATableMadeAfreshAtTheSamePathIsTheOneRead) {
  testing::TempMachine machine;
  ASSERT_TRUE(AddDrive(folderDrive('E', "/e")));
  ASSERT_EQ(ListDrives().size(), 1u);
  const std::filesystem::path table = std::filesystem::path(MachineFolder()) / "drives" / "table.db";
  // Deleting the database together with its WAL and shared-memory files removes the table under a
  // thread that has already read it. The next calls must see it empty and then see the new table.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(table.string() + suffix);
  EXPECT_TRUE(ListDrives().empty());
  EXPECT_FALSE(GetDrive('E', nullptr));
  ASSERT_TRUE(AddDrive(folderDrive('E', "/again")));
  DriveRecord back;
  ASSERT_TRUE(GetDrive('E', &back));
  EXPECT_EQ(back.hostFolder, "/again");
  EXPECT_TRUE(std::filesystem::exists(table));
}

TEST(DriveTable, DisksGetNumbersInOrderAndKeepTheirFlags) {
  testing::TempMachine machine;
  DiskRecord a;
  a.backing = "/img/a.img";
  a.removable = true;
  a.usb = true;
  a.instanceId = "USBSTOR\\DISK&VEN_X\\0123456789ABCDEF&0";
  // Disks are numbered from 0 in the order they are added. Asking for number 1, which b already
  // holds, returns -1.
  EXPECT_EQ(AddDisk(a), 0);
  DiskRecord b;
  b.backing = "/dev/sdz";
  b.blockDevice = true;
  EXPECT_EQ(AddDisk(b), 1);
  a.number = 1;
  EXPECT_EQ(AddDisk(a), -1);
  DiskRecord back;
  ASSERT_TRUE(GetDisk(0, &back));
  EXPECT_TRUE(back.removable);
  EXPECT_TRUE(back.usb);
  EXPECT_FALSE(back.blockDevice);
  EXPECT_EQ(back.instanceId, a.instanceId);
  // PutDisk rewrites a disk that already exists, here to clear plugged.
  back.plugged = false;
  ASSERT_TRUE(PutDisk(back));
  ASSERT_TRUE(GetDisk(0, &back));
  EXPECT_FALSE(back.plugged);
  ASSERT_TRUE(RemoveDisk(0));
  // Removing disk 0 leaves only b.
  EXPECT_EQ(ListDisks().size(), 1u);
}

TEST(DriveTable, NetworkLettersAreConnectedOnlyWhileInTheDriveTable) {
  testing::TempMachine machine;
  // The network letter starts out not connected. It reads as connected only while a drive record
  // for Z is in the drive table.
  ASSERT_TRUE(PutNetworkLetter({'Z', "\\\\server\\share", false}));
  auto list = ListNetworkLetters();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].connected);
  EXPECT_EQ(list[0].remotePath, "\\\\server\\share");
  DriveRecord z;
  z.letter = 'Z';
  z.type = DRIVE_REMOTE;
  z.target = "\\Device\\LanmanRedirector\\;Z:0\\server\\share";
  ASSERT_TRUE(AddDrive(z));
  EXPECT_TRUE(ListNetworkLetters()[0].connected);
  ASSERT_TRUE(RemoveNetworkLetter('Z'));
  EXPECT_TRUE(ListNetworkLetters().empty());
}

}  // namespace
}  // namespace lockvane::drives
