#include "core/cloud/mapping_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/cloud/tests/failing_random.h"
#include "core/cloud/tests/support/mount_fixture.h"
#include "testsupport/hung_mount.h"
#include "testsupport/scratch_user.h"
#include "platform/dokan/dokan.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "testsupport/terminal_capture.h"
#include "testsupport/wait_until.h"

using namespace lockvane::testing;
namespace cloud = lockvane::cloud;

namespace {

class MappingDiskTest : public MountFixture {
 protected:
  void TearDown() override {
    {
      std::unique_lock<std::mutex> lock(g_mappingDiskLock);
      if (g_mappingDisk != nullptr && !HasFolderMappings() && !g_mappingDisk->diskThread.joinable()) {
        delete g_mappingDisk;
        g_mappingDisk = nullptr;
      }
    }
    MountFixture::TearDown();
  }

  // A context of its own, as the first mount job creates it.
  void freshContext() {
    std::lock_guard<std::mutex> lock(g_mappingDiskLock);
    ASSERT_EQ(g_mappingDisk, nullptr);
    g_mappingDisk = new MappingDiskContext{};
  }

  // Serves box `name` from a child process, as a crashed program would have;
  // returns its pid once the child's drive serves the box.
  pid_t serveFromChild(const std::string& name, const BoxKey& key) {
    fs::create_directories(boxFolder(name));
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      const DWORD rc = cloud::mountBoxFolder(optionsFor(u'M'), key.bytes, lockvane::text::Utf8ToUtf16(name),
                                             lockvane::text::Utf8ToUtf16(boxFolder(name).string()));
      const char status = rc == ERROR_SUCCESS && fs::is_directory(onDrive(name)) ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = ::write(ready[1], &status, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char status = 0;
    const bool up = child > 0 && ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
    if (child > 0 && !up) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      return -1;
    }
    return child;
  }

  static std::u16string text16(const WCHAR* field, std::size_t units) {
    return std::u16string(field, lockvane::text::U16Length(field, units));
  }
};

}  // namespace

TEST_F(MappingDiskTest, SetupFillsDefaultsAndRefusesBadMountPoints) {
  freshContext();
  const BoxKey key(1);
  struct Bad { const char16_t* mountPoint; };
  for (const char16_t* bad : {u"", u"1:", u"M", u"M\\", u"::"}) {
    MappingDiskOptions o{};
    lockvane::text::U16CopyToField(o.mountPoint, 3, bad);
    EXPECT_EQ(SetupMappingDisk(&o, key.bytes), 5005) << lockvane::text::Utf16ToUtf8(bad);
    EXPECT_EQ(g_mappingDisk->initialised, 0);
  }
  MappingDiskOptions o = optionsFor(u'm');
  EXPECT_EQ(SetupMappingDisk(&o, nullptr), 5005);

  struct Case { const char16_t* extension; const char16_t* stored; int result; };
  const Case cases[] = {
      {u"", u".LVCFS", 0}, {u"abc", u".abc", 0}, {u".xyz", u".xyz", 0}, {u"abcdefg", u"", 5005},
  };
  for (const auto& c : cases) {
    MappingDiskOptions options = optionsFor(u'm');
    lockvane::text::U16CopyToField(options.extension, 8, c.extension);
    EXPECT_EQ(SetupMappingDisk(&options, key.bytes), c.result) << lockvane::text::Utf16ToUtf8(c.extension);
    if (c.result == 0) {
      EXPECT_EQ(text16(g_mappingDisk->options.extension, 8), c.stored);
    }
  }
  const MappingDiskOptions& set = g_mappingDisk->options;
  EXPECT_EQ(text16(set.mountPoint, 3), u"M:");
  EXPECT_EQ(text16(set.label, 32), u"QMMappingDisk");
  EXPECT_EQ(text16(set.fileSystemName, 32), u"QMFS");
  EXPECT_EQ(set.volumeSerial, 0xA43C1E53u);
  EXPECT_EQ(set.sizeMB, 20480u);
  EXPECT_EQ(g_mappingDisk->initialised, 1);
}

TEST_F(MappingDiskTest, TheBoxKeyIsKeptWrappedOnly) {
  freshContext();
  const BoxKey key(3);
  ASSERT_TRUE(WrapMountKey(g_mappingDisk, key.bytes));
  g_mappingDisk->initialised = 1;
  BYTE first[64];
  std::memcpy(first, g_mappingDisk->wrappedBoxKey, 64);
  EXPECT_EQ(std::search(first, first + 64, key.bytes, key.bytes + 32), first + 64);
  ASSERT_TRUE(WrapMountKey(g_mappingDisk, key.bytes));
  EXPECT_NE(std::memcmp(first, g_mappingDisk->wrappedBoxKey, 64), 0);
  BYTE unwrapped[32] = {};
  ASSERT_TRUE(UnwrapMountKey(g_mappingDisk, unwrapped));
  EXPECT_EQ(std::memcmp(unwrapped, key.bytes, 32), 0);
  EXPECT_TRUE(cloud::mappingDiskKeyMatches(key.bytes));
  EXPECT_FALSE(cloud::mappingDiskKeyMatches(BoxKey(4).bytes));
}

// No random bytes, no key: neither the first set-up of the process (no wrap
// key yet) nor a later one (the wrap key exists, the per-wrap bytes fail)
// leaves a context that unwraps to anything, and a mount fails.
TEST_F(MappingDiskTest, WithoutRandomBytesTheDriveGetsNoKey) {
  freshContext();
  const BoxKey first(1);
  MappingDiskOptions o = optionsFor(u'm');
  BYTE unwrapped[32];
  const BYTE zeros[32] = {};
  {
    lockvane::test::FailingRandom noRandom;
    EXPECT_EQ(SetupMappingDisk(&o, first.bytes), 5001);
    EXPECT_EQ(g_mappingDisk->initialised, 0);
    EXPECT_FALSE(UnwrapMountKey(g_mappingDisk, unwrapped));
  }
  ASSERT_EQ(SetupMappingDisk(&o, first.bytes), 0);
  ASSERT_TRUE(cloud::mappingDiskKeyMatches(first.bytes));
  {
    lockvane::test::FailingRandom noRandom;
    EXPECT_EQ(SetupMappingDisk(&o, BoxKey(2).bytes), 5001);
    EXPECT_EQ(g_mappingDisk->initialised, 0);
    EXPECT_FALSE(UnwrapMountKey(g_mappingDisk, unwrapped));
    EXPECT_EQ(std::memcmp(unwrapped, zeros, 32), 0);
    EXPECT_EQ(std::memcmp(g_mappingDisk->wrappedBoxKey, std::vector<BYTE>(64, 0).data(), 64), 0);
    EXPECT_FALSE(cloud::mappingDiskKeyMatches(first.bytes));
    EXPECT_FALSE(cloud::mappingDiskKeyMatches(BoxKey(2).bytes));
  }
  delete g_mappingDisk;
  g_mappingDisk = nullptr;
  lockvane::test::FailingRandom noRandom;
  EXPECT_NE(mountBox("NoKey", first), ERROR_SUCCESS);
  EXPECT_FALSE(cloud::isMappingDiskListed());
}

TEST_F(MappingDiskTest, FolderMappingRules) {
  fs::create_directories(boxFolder("a"));
  fs::create_directories(boxFolder("b"));
  const std::u16string a = lockvane::text::Utf8ToUtf16(boxFolder("a").string());
  const std::u16string b = lockvane::text::Utf8ToUtf16(boxFolder("b").string());
  AddFolderMapping(u"Box", (a + u"/").c_str());
  AddFolderMapping(u"Box", b.c_str());  // an existing name keeps its folder
  AddFolderMapping(u"box", b.c_str());  // names are case-sensitive
  AddFolderMapping(u"Missing", (a + u"/nope").c_str());
  AddFolderMapping(std::u16string(64, u'x').c_str(), a.c_str());
  AddFolderMapping(u"Sl/ash", a.c_str());
  EXPECT_EQ(LookupMappedFolder(u"Box"), a);
  EXPECT_EQ(LookupMappedFolder(u"box"), b);
  EXPECT_EQ(MappingNamesSnapshot(), (std::vector<std::u16string>{u"Box", u"box"}));
  RemoveFolderMapping(u"Nope");
  RemoveFolderMapping(u"Box");
  RemoveFolderMapping(u"box");
  EXPECT_FALSE(HasFolderMappings());
}

TEST_F(MappingDiskTest, MountAndUnmountSequences) {
  const BoxKey key(1);
  EXPECT_EQ(cloud::unmountBoxFolder(u"Nothing"), static_cast<DWORD>(ERROR_NOT_READY));

  ASSERT_EQ(mountBox("One", key), ERROR_SUCCESS);
  ASSERT_NE(g_mappingDisk, nullptr);
  EXPECT_TRUE(cloud::isMappingDiskListed());
  DOKAN_CONTROL control{};
  control.Type = DOKAN_CONTROL_LIST;
  ASSERT_TRUE(DokanMountControl(&control));
  EXPECT_EQ(std::u16string(control.MountPoint), u"M:");

  // A second box of the same key joins the drive; one of another key does not.
  ASSERT_EQ(mountBox("Two", key), ERROR_SUCCESS);
  EXPECT_EQ(mountBox("Three", BoxKey(2)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(LookupMappedFolder(u"Three").empty());
  EXPECT_FALSE(fs::exists(onDrive("Three")));
  // Neither is a folder on the mapping disk itself, nor a missing one.
  fs::create_directories(onDrive("Two/inner"));
  EXPECT_EQ(cloud::mountBoxFolder(optionsFor(u'M'), key.bytes, u"Inner", u"M:\\Two\\inner"),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(cloud::mountBoxFolder(optionsFor(u'M'), key.bytes, u"Gone", u"/nonexistent/folder"),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  writeFile(onDrive("Two/f.txt"), bytesOf("two"));
  EXPECT_EQ(unmountBox("One"), ERROR_SUCCESS);
  EXPECT_TRUE(cloud::isMappingDiskListed());
  EXPECT_FALSE(fs::exists(onDrive("One")));
  EXPECT_EQ(readFile(onDrive("Two/f.txt")), bytesOf("two"));

  EXPECT_EQ(unmountBox("Two"), ERROR_SUCCESS);
  EXPECT_EQ(g_mappingDisk, nullptr);
  control = DOKAN_CONTROL{};
  control.Type = DOKAN_CONTROL_LIST;
  EXPECT_FALSE(DokanMountControl(&control));

  // The drive comes back under a new key once it is gone.
  ASSERT_EQ(mountBox("Three", BoxKey(2)), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(onDrive("Three")));
}

// The program tells its own locks from a drive that died: a removal it
// asked for is noted (once) before the letter goes, a drive unmounted by
// someone else is not, nor one that started again after a removal.
TEST_F(MappingDiskTest, ARemovalAskedIsToldFromADriveThatDied) {
  const BoxKey key(1);
  cloud::takeMappingDriveRemovalAsked('M');
  ASSERT_EQ(mountBox("One", key), ERROR_SUCCESS);
  EXPECT_FALSE(cloud::takeMappingDriveRemovalAsked('M'));
  EXPECT_EQ(unmountBox("One"), ERROR_SUCCESS);
  EXPECT_TRUE(cloud::takeMappingDriveRemovalAsked('M'));
  EXPECT_FALSE(cloud::takeMappingDriveRemovalAsked('M'));

  // Asked, then started again before its letter's notice was looked at.
  ASSERT_EQ(mountBox("One", key), ERROR_SUCCESS);
  ASSERT_EQ(unmountBox("One"), ERROR_SUCCESS);
  ASSERT_EQ(mountBox("One", key), ERROR_SUCCESS);
  // Unmounted from outside: the drive's loop ends and its letter goes.
  ASSERT_EQ(::umount2(m_drive.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  ASSERT_TRUE(WaitUntilEvery([] { return !g_mappingDisk->diskThreadRunning.load(); }, std::chrono::milliseconds(10),
                             std::chrono::seconds(30)));
  EXPECT_FALSE(cloud::takeMappingDriveRemovalAsked('M'));
}

TEST_F(MappingDiskTest, UnmountingABusyDriveDetachesItAndEndsTheThread) {
  const BoxKey key(1);
  ASSERT_EQ(mountBox("Busy", key), ERROR_SUCCESS);
  writeFile(onDrive("Busy/open.txt"), bytesOf("held open"));
  const int fd = ::open(onDrive("Busy/open.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(unmountBox("Busy"), ERROR_SUCCESS);
  // The context is gone, so the thread that used it has ended.
  EXPECT_EQ(g_mappingDisk, nullptr);
  char c;
  EXPECT_EQ(::read(fd, &c, 1), -1);
  ::close(fd);
  EXPECT_EQ(readFile(boxFolder("Busy") / "open.txt.LVCFS").size(), 9u + 257);
}

// Opening a cloud box, working in it and locking it prints nothing on the
// terminal; the trace, when asked for, names none of the box's files.
TEST_F(MappingDiskTest, OpeningAndLockingABoxPrintsNothingAndTracesNoNameFromIt) {
  for (bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "traced" : "untraced");
    const BoxKey key(1);
    TerminalCapture terminal(tracing);
    ASSERT_TRUE(terminal.Usable());
    ASSERT_EQ(mountBox("Quiet", key), ERROR_SUCCESS);
    fs::create_directories(onDrive("Quiet/diary"));
    writeFile(onDrive("Quiet/diary/stream.bin"), bytesOf("kept"));
    std::vector<std::string> listed;
    for (const auto& entry : fs::recursive_directory_iterator(onDrive("Quiet")))
      listed.push_back(entry.path().filename().string());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "stream.bin"), listed.end());
    const int fd = ::open(onDrive("Quiet/diary/stream.bin").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(unmountBox("Quiet"), ERROR_SUCCESS);
    if (fd >= 0) ::close(fd);
    const std::vector<std::string> traced = terminal.Traced();
    EXPECT_EQ(terminal.Written(), "");
    for (const std::string& line : traced)
      for (const char* name : {"stream.bin", "diary"}) EXPECT_EQ(line.find(name), std::string::npos) << line;
  }
}

TEST_F(MappingDiskTest, UnmountWithNothingListedFails) {
  freshContext();
  MappingDiskOptions o = optionsFor(u'Q');
  ASSERT_EQ(SetupMappingDisk(&o, BoxKey(1).bytes), 0);
  EXPECT_EQ(UnmountMappingDisk(), -1);
}

TEST_F(MappingDiskTest, TheDriveIsInTheDriveTableAndBoxFoldersMayBeOnDriveLetters) {
  lockvane::drives::DriveRecord sync;
  sync.letter = 'S';
  sync.target = "\\Device\\HarddiskVolume9";
  sync.type = DRIVE_FIXED;
  sync.fileSystem = "NTFS";
  sync.hostFolder = (m_top / "sync").string();
  ASSERT_TRUE(lockvane::drives::AddDrive(sync));
  fs::create_directories(boxFolder("OnS"));
  ASSERT_EQ(cloud::mountBoxFolder(optionsFor(u'M'), BoxKey(1).bytes, u"OnS", u"S:\\OnS"), ERROR_SUCCESS);
  m_mounted.push_back("OnS");
  EXPECT_EQ(LookupMappedFolder(u"OnS"), u"S:\\OnS");

  lockvane::drives::DriveRecord drive;
  ASSERT_TRUE(lockvane::drives::GetDrive('M', &drive));
  EXPECT_EQ(fs::path(drive.hostFolder), m_drive);
  EXPECT_EQ(drive.fileSystem, "QMFS");
  EXPECT_EQ(drive.label, "QMMappingDisk");
  EXPECT_EQ(GetDriveTypeW(u"M:\\"), DRIVE_REMOVABLE);
  std::string host;
  ASSERT_TRUE(lockvane::drives::ToHostPath(std::string_view("M:\\OnS\\x.txt"), &host));
  writeFile(host, bytesOf("via the letter"));
  std::vector<std::uint8_t> plain;
  ASSERT_TRUE(decryptStored(BoxKey(1), boxFolder("OnS") / "x.txt.LVCFS", &plain));
  EXPECT_EQ(plain, bytesOf("via the letter"));

  EXPECT_EQ(unmountBox("OnS"), ERROR_SUCCESS);
  EXPECT_FALSE(lockvane::drives::GetDrive('M', &drive));
}

// A hang is this test's failure: the process ends with a message instead of
// running into the test runner's time-out.
class HangGuard {
 public:
  explicit HangGuard(const char* what) : m_thread([this, what] {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finished; })) {
      std::fprintf(stderr, "%s did not return\n", what);
      std::abort();
    }
  }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// The program that served the drive was killed outright: its mount stays
// behind, its connection ended. A new mount of the same box on the same
// letter returns only once its own drive serves the box, and an unmount
// right after returns.
TEST_F(MappingDiskTest, AfterTheServerIsKilledAMountReturnsOnceItsOwnDriveServes) {
  const BoxKey key(5);
  // The machine and the sync folder on small file systems of the test's own.
  for (const char* folder : {"machine", "sync"})
    ASSERT_EQ(::mount("tmpfs", (m_top / folder).c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0) << folder;
  struct Unmount {
    fs::path top;
    ~Unmount() {
      for (const char* folder : {"sync", "machine"}) ::umount2((top / folder).c_str(), MNT_DETACH);
    }
  } unmount{m_top};
  for (int round = 0; round < 8; ++round) {
    const pid_t child = serveFromChild("Crashed", key);
    ASSERT_GT(child, 0) << round;
    writeFile(onDrive("Crashed/kept.txt"), bytesOf("round " + std::to_string(round)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(cloud::isMappingDiskListed()) << round;

    {
      HangGuard guard("mount after a crash");
      ASSERT_EQ(mountBox("Crashed", key), ERROR_SUCCESS) << round;
    }
    struct stat st {};
    ASSERT_EQ(::stat(onDrive("Crashed").c_str(), &st), 0) << round << " " << std::strerror(errno);
    EXPECT_EQ(readFile(onDrive("Crashed/kept.txt")), bytesOf("round " + std::to_string(round))) << round;
    {
      HangGuard guard("unmount after a crash");
      EXPECT_EQ(unmountBox("Crashed"), ERROR_SUCCESS) << round;
    }
    EXPECT_EQ(g_mappingDisk, nullptr);
    EXPECT_FALSE(cloud::isMappingDiskListed());
  }
}

// The box folder replaced by a link before the mount, or put in the sync
// folder by another user: the box is not served, and nothing reaches the
// link's target.
TEST_F(MappingDiskTest, ABoxFolderThatIsALinkOrSomeoneElsesIsNotServed) {
  const BoxKey key(1);
  const fs::path target = m_top / "target";
  fs::create_directories(target);
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  fs::create_directory_symlink(target, boxFolder("Linked"));
  fs::create_directories(boxFolder("Foreign"));
  ASSERT_EQ(::chown(boxFolder("Foreign").c_str(), 4242, 4242), 0);
  for (const char* name : {"Linked", "Foreign"}) {
    EXPECT_NE(cloud::mountBoxFolder(optionsFor(u'M'), key.bytes, lockvane::text::Utf8ToUtf16(name),
                                    lockvane::text::Utf8ToUtf16(boxFolder(name).string())),
              static_cast<DWORD>(ERROR_SUCCESS))
        << name;
    EXPECT_TRUE(LookupMappedFolder(lockvane::text::Utf8ToUtf16(name)).empty()) << name;
  }
  EXPECT_FALSE(cloud::isMappingDiskListed());
  // Served beside a box of its own, the link stays unreachable.
  ASSERT_EQ(mountBox("Own", key), ERROR_SUCCESS);
  AddFolderMapping(u"Linked", lockvane::text::Utf8ToUtf16(boxFolder("Linked").string()).c_str());
  EXPECT_EQ(::open(onDrive("Linked/new.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644), -1);
  EXPECT_TRUE(fs::is_empty(target));
  // Closing a box folder to others never goes through a link.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// What is made through the drive belongs to the sync folder's owner, so
// that user's sync client can update and remove it; a box folder root made
// in that sync folder is not the owner's, and not served.
TEST_F(MappingDiskTest, WhatTheDriveMakesBelongsToTheSyncFoldersOwner) {
  const fs::path sync = m_top / "usersync";
  std::ofstream(m_top / "machine" / "console_user") << "nobody\n";
  ASSERT_EQ(::getpwnam("nobody")->pw_uid, 65534u);
  struct Case { const char* box; uid_t boxOwner; };
  for (const Case& c : {Case{"UserBox", 65534}, Case{"RootBox", 0}}) {
    fs::create_directories(sync / c.box);
    ASSERT_EQ(::chown(sync.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((sync / c.box).c_str(), c.boxOwner, c.boxOwner), 0);
    const DWORD mounted = cloud::mountBoxFolder(optionsFor(u'M'), BoxKey(1).bytes,
                                                lockvane::text::Utf8ToUtf16(c.box),
                                                lockvane::text::Utf8ToUtf16((sync / c.box).string()));
    if (c.boxOwner != 65534) {
      EXPECT_EQ(mounted, static_cast<DWORD>(ERROR_INVALID_OWNER)) << c.box;
      continue;
    }
    ASSERT_EQ(mounted, static_cast<DWORD>(ERROR_SUCCESS)) << c.box;
    m_mounted.push_back(c.box);
    const std::string box = c.box;
    ASSERT_EQ(::mkdir(onDrive(box + "/folder").c_str(), 0755), 0);
    writeFile(onDrive(box + "/file.txt"), bytesOf("a"));
    writeFile(onDrive(box + "/folder/inner.txt"), bytesOf("b"));
    for (const fs::path& made : {sync / c.box / "folder", sync / c.box / "file.txt.LVCFS",
                                 sync / c.box / "folder" / "inner.txt.LVCFS"}) {
      struct stat st {};
      ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
      EXPECT_EQ(st.st_uid, 65534u) << made;
      EXPECT_EQ(st.st_gid, 65534u) << made;
    }
    EXPECT_EQ(readFile(onDrive(box + "/folder/inner.txt")), bytesOf("b"));
  }
}

// A person's box is served with that person's rights: a file of root's
// planted in it (a hard link to root's file stands the same) cannot be
// changed through the drive. A box folder on a file system the person
// mounted, or a sync folder that is one, is not served, and looking at it
// waits on nothing.
TEST_F(MappingDiskTest, APersonsBoxIsServedWithTheirRightsAndNeverFromTheirMounts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  lockvane::testing::ScratchUser person("lvmdp");
  ASSERT_TRUE(person.made()) << "useradd failed";
  std::ofstream(m_top / "machine" / "console_user") << person.name() << "\n";
  const fs::path sync = m_top / "personsync";
  fs::create_directories(sync / "Box");
  for (const fs::path& folder : {sync, sync / "Box"})
    ASSERT_EQ(::chown(folder.c_str(), person.uid(), person.gid()), 0);
  writeStored(BoxKey(1), sync / "Box" / "roots.txt.LVCFS", bytesOf("root's"));
  ASSERT_EQ(::chmod((sync / "Box" / "roots.txt.LVCFS").c_str(), 0644), 0);
  const std::vector<std::uint8_t> planted = readFile(sync / "Box" / "roots.txt.LVCFS");
  ASSERT_EQ(cloud::mountBoxFolder(optionsFor(u'M'), BoxKey(1).bytes, u"Box",
                                  lockvane::text::Utf8ToUtf16((sync / "Box").string())),
            static_cast<DWORD>(ERROR_SUCCESS));
  m_mounted.push_back("Box");
  errno = 0;
  EXPECT_EQ(::open(onDrive("Box/roots.txt").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(readFile(sync / "Box" / "roots.txt.LVCFS"), planted);
  writeFile(onDrive("Box/mine.txt"), bytesOf("mine"));
  struct stat st {};
  ASSERT_EQ(::lstat((sync / "Box" / "mine.txt.LVCFS").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, person.uid());

  const struct {
    const char* name;
    fs::path mountOn;  // the person's stuck file system
    fs::path box;
  } cases[] = {
      {"box folder a mount", sync / "Mounted", sync / "Mounted"},
      {"sync folder a mount", sync / "Cloud", sync / "Cloud" / "Inside"},
      {"a folder on the way a mount", sync / "Deep", sync / "Deep" / "Sync" / "Inside"},
  };
  for (const auto& c : cases) {
    fs::create_directories(c.mountOn);
    ASSERT_EQ(::chown(c.mountOn.c_str(), person.uid(), person.gid()), 0);
    lockvane::testing::HungMount stuck(c.mountOn.string(), person.uid(), person.gid());
    ASSERT_TRUE(stuck.mounted()) << c.name << ": " << std::strerror(errno);
    AddFolderMapping(u"Stuck", lockvane::text::Utf8ToUtf16(c.box.string()).c_str());
    EXPECT_TRUE(LookupMappedFolder(u"Stuck").empty()) << c.name;
    RemoveFolderMapping(u"Stuck");
  }
}

namespace {

// Runs `steps` in a child process as uid:gid; the child's exit status is the
// number of the first step that went wrong, 0 when none did.
template <typename Steps>
int runAs(uid_t uid, gid_t gid, Steps steps) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(99);
    _exit(steps());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// The user at the console works in an opened cloud box (creates, reads,
// renames and deletes files and folders); another user gets nowhere, and
// root still reaches everything.
TEST_F(MappingDiskTest, TheConsoleUserWorksInAnOpenedBoxAndNoOtherUserGetsIn) {
  const passwd* console = ::getpwnam("nobody");
  ASSERT_NE(console, nullptr);
  const uid_t consoleUid = console->pw_uid;
  const gid_t consoleGid = console->pw_gid;
  const passwd* other = ::getpwnam("daemon");
  ASSERT_NE(other, nullptr);
  const uid_t otherUid = other->pw_uid;
  const gid_t otherGid = other->pw_gid;
  std::ofstream(m_top / "machine" / "console_user") << "nobody\n";
  // The console user's own box in a sync folder of theirs.
  fs::create_directories(boxFolder("Box"));
  for (const fs::path& folder : {boxFolder("Box").parent_path(), boxFolder("Box")})
    ASSERT_EQ(::chown(folder.c_str(), consoleUid, consoleGid), 0);
  ASSERT_EQ(mountBox("Box", BoxKey(1)), ERROR_SUCCESS);
  // Both users may pass through the folders above the drive.
  for (const fs::path& above : {m_top, m_top / "machine", m_drive.parent_path()})
    ASSERT_EQ(::chmod(above.c_str(), 0711), 0) << above;
  const std::string box = onDrive("Box").string();
  EXPECT_EQ(runAs(consoleUid, consoleGid, [&] {
              if (::mkdir((box + "/dir").c_str(), 0755) != 0) return 1;
              const int fd = ::open((box + "/dir/mine.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
              if (fd < 0 || ::write(fd, "from the user", 13) != 13 || ::close(fd) != 0) return 2;
              if (readFile(box + "/dir/mine.txt") != bytesOf("from the user")) return 3;
              if (::rename((box + "/dir/mine.txt").c_str(), (box + "/kept.txt").c_str()) != 0) return 4;
              if (::rmdir((box + "/dir").c_str()) != 0) return 5;
              writeFile(box + "/gone.txt", bytesOf("short-lived"));
              if (::unlink((box + "/gone.txt").c_str()) != 0) return 6;
              std::vector<std::string> names;
              for (const auto& e : fs::directory_iterator(box)) names.push_back(e.path().filename().string());
              if (names != std::vector<std::string>{"kept.txt"}) return 7;
              return 0;
            }),
            0);
  struct stat st {};
  ASSERT_EQ(::stat((box + "/kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, consoleUid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(readFile(box + "/kept.txt"), bytesOf("from the user"));
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(decryptStored(BoxKey(1), boxFolder("Box") / "kept.txt.LVCFS", &stored));
  EXPECT_EQ(stored, bytesOf("from the user"));

  EXPECT_EQ(runAs(otherUid, otherGid, [&] {
              struct stat s {};
              if (::stat(box.c_str(), &s) == 0 || errno != EACCES) return 1;
              if (::opendir(m_drive.c_str()) != nullptr || errno != EACCES) return 2;
              if (::open((box + "/kept.txt").c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES) return 3;
              if (::open((box + "/evil.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666) >= 0 || errno != EACCES)
                return 4;
              if (::unlink((box + "/kept.txt").c_str()) == 0 || errno != EACCES) return 5;
              return 0;
            }),
            0);
  EXPECT_EQ(readFile(box + "/kept.txt"), bytesOf("from the user"));
  EXPECT_EQ(runAs(consoleUid, consoleGid, [&] { return ::unlink((box + "/kept.txt").c_str()) == 0 ? 0 : 1; }), 0);
  EXPECT_FALSE(fs::exists(boxFolder("Box") / "kept.txt.LVCFS"));
}

// A box folder in a home others may enter: the box folder is closed to them
// when the box is opened (no stored file changes), and all the drive makes
// in it is its owner's alone, whatever the umask. Another account lists
// nothing and reads nothing there.
TEST_F(MappingDiskTest, ABoxAndAllTheDriveMakesInItAreItsOwnersAloneWhateverTheUmask) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  ScratchUser owner("lvmdo", (m_top / "home-o").string());
  ScratchUser other("lvmdx");
  ASSERT_TRUE(owner.made() && other.made()) << "useradd failed";
  std::ofstream(m_top / "machine" / "console_user") << owner.name() << "\n";
  fs::create_directories(m_drive.parent_path());
  for (const fs::path& above : {m_top, m_top / "machine", m_drive.parent_path(), m_top / "home-o"})
    ASSERT_EQ(::chmod(above.c_str(), 0755), 0) << above;
  const fs::path sync = m_top / "home-o" / "MySync";
  const fs::path box = sync / "Box";
  const mode_t umaskBefore = ::umask(0);
  for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::umask(mask);
    fs::remove_all(sync);
    fs::create_directories(box);
    writeStored(BoxKey(1), box / "old.txt.LVCFS", bytesOf("stored before"));
    for (const fs::path& made : {sync, box, box / "old.txt.LVCFS"}) {
      ASSERT_EQ(::chown(made.c_str(), owner.uid(), owner.gid()), 0);
      ASSERT_EQ(::chmod(made.c_str(), made == box / "old.txt.LVCFS" ? 0644 : 0755), 0);
    }
    const std::vector<std::uint8_t> before = readFile(box / "old.txt.LVCFS");
    ASSERT_EQ(cloud::mountBoxFolder(optionsFor(u'M'), BoxKey(1).bytes, u"Box",
                                    lockvane::text::Utf8ToUtf16(box.string())),
              static_cast<DWORD>(ERROR_SUCCESS));
    m_mounted.push_back("Box");
    const std::string onBox = onDrive("Box").string();
    EXPECT_EQ(runAs(owner.uid(), owner.gid(), [&] {
                if (::mkdir((onBox + "/dir").c_str(), 0777) != 0) return 1;
                const int fd = ::open((onBox + "/dir/secret-name.txt").c_str(),
                                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
                if (fd < 0 || ::write(fd, "secret", 6) != 6 || ::close(fd) != 0) return 2;
                writeFile(onBox + "/top.txt", bytesOf("top"));
                return readFile(onBox + "/old.txt") == bytesOf("stored before") ? 0 : 3;
              }),
              0);
    const struct {
      fs::path path;
      mode_t mode;
    } made[] = {
        {box, 0700},
        {box / "dir", 0700},
        {box / "dir" / "secret-name.txt.LVCFS", 0600},
        {box / "top.txt.LVCFS", 0600},
    };
    for (const auto& m : made) {
      struct stat st {};
      ASSERT_EQ(::lstat(m.path.c_str(), &st), 0) << m.path;
      EXPECT_EQ(st.st_mode & 07777, m.mode) << m.path;
      EXPECT_EQ(st.st_uid, owner.uid()) << m.path;
    }
    EXPECT_EQ(readFile(box / "old.txt.LVCFS"), before);
    EXPECT_EQ(runAs(other.uid(), other.gid(), [&] {
                if (::opendir(box.c_str()) != nullptr || errno != EACCES) return 1;
                for (const fs::path& stored : {box / "old.txt.LVCFS", box / "top.txt.LVCFS",
                                               box / "dir" / "secret-name.txt.LVCFS"}) {
                  if (::open(stored.c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES) return 2;
                }
                return 0;
              }),
              0);
    EXPECT_EQ(unmountBox("Box"), static_cast<DWORD>(ERROR_SUCCESS));
  }
  ::umask(umaskBefore);
}

// The drive shows all it holds as the console user's, so it serves only
// that user's own box, from a sync folder of theirs, with their rights:
// another account's box is refused, whoever is at the console, and so is
// the console user's own box while the drive is up for someone else.
TEST_F(MappingDiskTest, ABoxIsServedOnlyToTheConsoleUserWhoseItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
  ScratchUser first("lvmd1");
  ScratchUser second("lvmd2");
  ASSERT_TRUE(first.made() && second.made()) << "useradd failed";
  fs::create_directories(m_drive.parent_path());
  for (const fs::path& above : {m_top, m_top / "machine", m_drive.parent_path()})
    ASSERT_EQ(::chmod(above.c_str(), 0711), 0) << above;
  const fs::path firstBox = m_top / "sync1" / "Box";
  const fs::path secondBox = m_top / "sync2" / "Box";
  const fs::path firstInSecond = m_top / "sync2" / "Planted";
  for (const fs::path& box : {firstBox, secondBox, firstInSecond}) fs::create_directories(box);
  writeStored(BoxKey(1), firstBox / "first.txt.LVCFS", bytesOf("the first one's"));
  for (const fs::path& path : {firstBox.parent_path(), firstBox, firstBox / "first.txt.LVCFS", firstInSecond})
    ASSERT_EQ(::chown(path.c_str(), first.uid(), first.gid()), 0);
  for (const fs::path& path : {secondBox.parent_path(), secondBox})
    ASSERT_EQ(::chown(path.c_str(), second.uid(), second.gid()), 0);
  const fs::path consoleUser = m_top / "machine" / "console_user";
  auto mount = [&](const std::string& console, const fs::path& box) {
    if (console.empty())
      fs::remove(consoleUser);
    else
      std::ofstream(consoleUser) << console << "\n";
    return cloud::mountBoxFolder(optionsFor(u'M'), BoxKey(1).bytes, u"Box",
                                 lockvane::text::Utf8ToUtf16(box.string()));
  };
  const struct {
    const char* what;
    std::string console;
    fs::path box;
  } refused[] = {
      {"another account at the console", second.name(), firstBox},
      {"nobody at the console", "", firstBox},
      {"the user's box in another's sync folder", first.name(), firstInSecond},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(mount(c.console, c.box), static_cast<DWORD>(ERROR_INVALID_OWNER)) << c.what;
    EXPECT_TRUE(LookupMappedFolder(u"Box").empty()) << c.what;
    EXPECT_FALSE(cloud::isMappingDiskListed()) << c.what;
  }
  ASSERT_EQ(mount(first.name(), firstBox), static_cast<DWORD>(ERROR_SUCCESS));
  m_mounted.push_back("Box");
  const std::string onBox = onDrive("Box").string();
  EXPECT_EQ(runAs(first.uid(), first.gid(), [&] {
              return readFile(onBox + "/first.txt") == bytesOf("the first one's") ? 0 : 1;
            }),
            0);
  // Another user comes to the console while the drive is up for the first.
  EXPECT_EQ(mount(second.name(), secondBox), static_cast<DWORD>(ERROR_INVALID_OWNER));
  EXPECT_EQ(LookupMappedFolder(u"Box"), lockvane::text::Utf8ToUtf16(firstBox.string()));
  EXPECT_EQ(runAs(second.uid(), second.gid(), [&] {
              if (::open((onBox + "/first.txt").c_str(), O_RDONLY | O_CLOEXEC) >= 0 || errno != EACCES) return 1;
              if (::open((onBox + "/second.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600) >= 0) return 2;
              return 0;
            }),
            0);
  EXPECT_FALSE(fs::exists(firstBox / "second.txt.LVCFS"));
}
