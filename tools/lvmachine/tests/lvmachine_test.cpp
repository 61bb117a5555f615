/*
 * End-to-end tests that run the built lvmachine tool through a shell against a scratch
 * TempMachine, then check its effects through the drive, registry and session interfaces it feeds.
 * Each test makes its own machine, so drives, services and registry keys start empty. The exit
 * codes the cases expect are 0 for success, 1 for an action that fails, 2 for a malformed command,
 * 3 when the console program does not answer and 4 when it refuses a message. The console tests
 * stand up their own socket at the run folder's pipe path so the tool has a program to reach.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mainapp/shell/console_pipe.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/host_path.h"
#include "testsupport/temp_machine.h"
#include "platform/registry/registry.h"
#include "platform/sessions/sessions.h"
#include "platform/win32/errors.h"
#include "testsupport/scratch_user.h"
#include "testsupport/shell.h"

namespace {

// Stderr is merged into stdout, so error text also lands in output; the return value is the
// shell's exit status.
int lvmachine(const std::string& args, std::string* output = nullptr) {
  return lockvane::testing::RunShell(std::string(LVMACHINE_PATH) + " " + args + " 2>&1", output);
}

TEST(Lvmachine, FoldersKeysAndNetworkLettersEndToEnd) {
  lockvane::testing::TempMachine m;
  std::string c = m.makeFolder("c");
  std::string out;
  ASSERT_EQ(lvmachine("add-folder C: " + c + " --label System --serial 1A2B3C4D", &out), 0) << out;
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
  std::string host;
  // The drive root maps to the added folder and backslashes become slashes, so C:\Users gives c +
  // "/Users".
  ASSERT_TRUE(lockvane::drives::ToHostPath(std::string_view("C:\\Users"), &host));
  EXPECT_EQ(host, c + "/Users");

  ASSERT_EQ(lvmachine("create-key " + m.folder() + "/key.img --size 96 --serial 00112233445566778899 --letter K",
                      &out), 0) << out;
  // create-key prints the letter, the disk index and the serial it was given.
  EXPECT_EQ(out, "K: disk 0 serial 00112233445566778899\n");
  EXPECT_EQ(GetDriveTypeW(u"K:\\"), DRIVE_REMOVABLE);
  ASSERT_EQ(lvmachine("list", &out), 0);
  EXPECT_NE(out.find("K:  removable  FAT32   \"LOCKVANE\""), std::string::npos) << out;
  // The serial shows up in the device path, followed by "&0".
  EXPECT_NE(out.find("\\00112233445566778899&0"), std::string::npos) << out;

  ASSERT_EQ(lvmachine("unplug K:", &out), 0) << out;
  EXPECT_EQ(GetDriveTypeW(u"K:\\"), DRIVE_NO_ROOT_DIR);
  ASSERT_EQ(lvmachine("plug " + m.folder() + "/key.img", &out), 0) << out;
  EXPECT_EQ(out, "D:\n");  // the first free letter
  EXPECT_EQ(GetDriveTypeW(u"D:\\"), DRIVE_REMOVABLE);

  // The backslashes are escaped twice, once for C++ and once for the shell, so the tool receives
  // \\server\share.
  ASSERT_EQ(lvmachine("add-network Z: \\\\\\\\server\\\\share --user alice", &out), 0) << out;
  // Windows keeps persistent letters in the user's Network key.
  char remote[64] = {};
  // RegQueryValueExA takes the buffer size in bytes; the zeroed buffer stays NUL-terminated for a
  // shorter value.
  DWORD size = sizeof remote;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, "alice\\Network\\Z", 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExA(key, "RemotePath", nullptr, nullptr, reinterpret_cast<BYTE*>(remote), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(remote, "\\\\server\\share");
  EXPECT_EQ(GetDriveTypeW(u"Z:\\"), DRIVE_NO_ROOT_DIR);  // persistent but not connected
  ASSERT_EQ(lvmachine("list", &out), 0);
  EXPECT_NE(out.find("Z:  \\\\server\\share  disconnected"), std::string::npos) << out;

  ASSERT_EQ(lvmachine("remove-network Z: --user alice", &out), 0) << out;
  HKEY gone = nullptr;
  // remove-network deletes the whole Z key, so opening it now fails instead of finding an empty
  // key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_USERS, "alice\\Network\\Z", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(lvmachine("remove C:", &out), 0) << out;
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_NO_ROOT_DIR);
}

TEST(Lvmachine, SessionEventsReachAWatcher) {
  lockvane::testing::TempMachine m;
  // The watcher exists before any command runs, so it sees every event sent after this point.
  lockvane::sessions::SessionEventWatcher watcher;
  std::string out;
  ASSERT_EQ(lvmachine("session resume", &out), 0) << out;
  ASSERT_EQ(lvmachine("session logon", &out), 0) << out;
  // reboot is not accepted as a session event, so Poll returns just the two events above, in the
  // order they were sent.
  EXPECT_EQ(lvmachine("session reboot", &out), 2);
  EXPECT_EQ(watcher.Poll(), (std::vector<lockvane::sessions::SessionEvent>{
                                lockvane::sessions::SessionEvent::kPowerResume,
                                lockvane::sessions::SessionEvent::kSessionLogon}));
}

TEST(Lvmachine, MistakesAreReportedNotActedOn) {
  lockvane::testing::TempMachine m;
  std::string out;
  EXPECT_EQ(lvmachine("", &out), 2);
  EXPECT_EQ(lvmachine("frobnicate", &out), 2);
  // A letter that is not A–Z is a usage error (2), while a valid letter with a missing folder is a
  // failed action (1).
  EXPECT_EQ(lvmachine("add-folder 1: /tmp", &out), 2);
  EXPECT_EQ(lvmachine("add-folder Q: " + m.folder() + "/missing", &out), 1);
  EXPECT_EQ(lvmachine("remove Q:", &out), 1);
  EXPECT_EQ(lvmachine("unplug " + m.folder() + "/nothing.img", &out), 1);
  EXPECT_EQ(lvmachine("create-key " + m.folder() + "/k.img --size 20", &out), 1);
  // An unknown option is a usage error, unlike the rejected size in the line above.
  EXPECT_EQ(lvmachine("create-key " + m.folder() + "/k.img --second 40", &out), 2);
  EXPECT_EQ(lvmachine("console-user lv-no-such-user", &out), 1);
  EXPECT_EQ(lvmachine("console exit", &out), 1);  // no program runs
  EXPECT_NE(out.find("the main program is not running"), std::string::npos) << out;
  EXPECT_EQ(lvmachine("console reboot", &out), 2);
  EXPECT_EQ(lvmachine("service create OnlyAName", &out), 2);
  // The driver type combined with --user is refused as malformed, as is an --env value without an
  // equals sign.
  EXPECT_EQ(lvmachine("service create X /bin/true --type driver --user nobody", &out), 2);
  EXPECT_EQ(lvmachine("service create X /bin/true --env NOEQUALS", &out), 2);
  EXPECT_EQ(lvmachine("service start Missing", &out), 1);
  // No drive is mapped, which shows that none of the rejected commands acted before failing.
  EXPECT_EQ(GetLogicalDrives(), 0u);
  EXPECT_EQ(lvmachine("service list", &out), 0);
  EXPECT_EQ(out, "Services:\n");
}


// A full console queue left `lvmachine console` in connect() for good, and
// run.sh --stop with it.
TEST(Lvmachine, ConsoleGivesUpOnAProgramThatTakesNoConnection) {
  lockvane::testing::TempMachine m;
  const std::string run = m.makeFolder("run");
  const std::string path = run + "/Lockvane4ConsolePipe";
  // A bare listener at the pipe path, standing in for a program that never calls accept().
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0 the queue fills after a few connections; nonblocking clients stop the loop
  // at the first refused connect.
  ASSERT_EQ(::listen(listener, 0), 0);
  // Fill its queue; it never accepts.
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  std::string out;
  // timeout would end a hung tool with status 124, so an exit of 3 shows the tool gave up on its
  // own.
  EXPECT_EQ(lockvane::testing::RunShell("timeout 60 " + std::string(LVMACHINE_PATH) + " console show 2>&1", &out), 3)
      << out;
  EXPECT_NE(out.find("the main program does not answer"), std::string::npos) << out;
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

// Another account's `console show` was dropped by the program unread, yet
// lvmachine said nothing and exited 0: a message the program refuses is
// reported and fails, one it takes succeeds, for real accounts.
TEST(Lvmachine, ConsoleSaysWhenTheProgramRefusesTheMessage) {
  lockvane::testing::TempMachine m;
  lockvane::testing::ScratchUser console("lvcons");
  lockvane::testing::ScratchUser stranger("lvstrg");
  ASSERT_TRUE(console.made() && stranger.made());
  // Others pass through the machine folder to the pipe, as the preparation makes it.
  const std::string run = m.makeFolder("run");
  // 0711 lets other accounts pass through both folders to the socket without listing them.
  for (const std::string& folder : {m.folder(), run}) ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  // console_user names the account that counts as the console user.
  std::ofstream(m.path() / "console_user") << console.name() << "\n";

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::uint32_t> delivered;
  // The callback records the mode field of each delivered message and wakes the waiting loop under
  // the same mutex.
  lockvane::shell::ConsolePipeServer server(run + "/" + lockvane::shell::kConsolePipeName,
                                            [&](const lockvane::shell::ConsolePipeMessage& message) {
                                              std::lock_guard<std::mutex> guard(lock);
                                              delivered.push_back(message.header.dwProccessMode);
                                              arrived.notify_all();
                                            });
  ASSERT_TRUE(server.Start());

  const struct {
    const lockvane::testing::ScratchUser* as;  // nullptr: root
    const char* code;
    int status;
    // 0xFFFF marks a case where nothing may arrive; 0 is a real code, the one that root's show
    // delivers.
    std::uint32_t delivered;  // the code the program gets, 0xFFFF for none
  } cases[] = {
      {nullptr, "show", 0, 0},
      {&console, "phone-unlock", 0, 16},
      {&console, "exit", 4, 0xFFFF},   // root's alone
      {&stranger, "show", 4, 0xFFFF},  // dropped unread
      {&stranger, "phone-unlock", 4, 0xFFFF},
  };
  for (const auto& c : cases) {
    const std::string who = c.as == nullptr ? "root" : c.as->name();
    SCOPED_TRACE(who + " " + c.code);
    {
      std::lock_guard<std::mutex> guard(lock);
      delivered.clear();
    }
    // setpriv switches the real and effective uid and gid and drops supplementary groups; root
    // cases run unchanged.
    const std::string as = c.as == nullptr ? std::string()
                                           : "setpriv --reuid=" + std::to_string(c.as->uid()) +
                                                 " --regid=" + std::to_string(c.as->gid()) + " --clear-groups ";
    std::string out;
    // LOCKVANE_MACHINE is set in every case so that each account's tool finds this scratch
    // machine.
    EXPECT_EQ(lockvane::testing::RunShell(as + "env LOCKVANE_MACHINE='" + m.folder() + "' " LVMACHINE_PATH +
                                              " console " + c.code + " 2>&1",
                                          &out),
              c.status)
        << out;
    if (c.status == 4) EXPECT_NE(out.find("refused"), std::string::npos) << out;
    std::unique_lock<std::mutex> guard(lock);
    if (c.delivered != 0xFFFF) {
      // A delivery is awaited for up to 10 seconds and must consist of exactly one message
      // carrying the expected code.
      ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10), [&] { return !delivered.empty(); }));
      EXPECT_EQ(delivered, std::vector<std::uint32_t>{c.delivered});
    } else {
      // The short wait gives a wrongly delivered message time to arrive before emptiness is
      // checked.
      arrived.wait_for(guard, std::chrono::milliseconds(300), [&] { return !delivered.empty(); });
      EXPECT_TRUE(delivered.empty());
    }
  }
  // Stopping the server ends its listening before the TempMachine folder is removed.
  server.Stop();
}

// Who is at the console and the key's serial are the machine's own.
TEST(Lvmachine, MachineFilesAreReadableByRootOnly) {
  lockvane::testing::TempMachine m;
  std::string out;
  ASSERT_EQ(lvmachine("console-user nobody", &out), 0) << out;
  ASSERT_EQ(lvmachine("create-key " + m.folder() + "/key.img --size 96 --letter K", &out), 0) << out;
  // Masking with 077 keeps only the group and other bits, which must all be clear.
  for (const char* name : {"console_user", "key.img.serial"})
    EXPECT_EQ(std::filesystem::status(m.path() / name).permissions() & std::filesystem::perms(077),
              std::filesystem::perms::none)
        << name;
}

}  // namespace
