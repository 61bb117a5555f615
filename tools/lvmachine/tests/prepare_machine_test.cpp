// scripts/prepare-machine.sh on a scratch machine: what the run command
// prepares on its first run, reuses on the next, and stops with --stop.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/token_store.h"
#include "mainapp/shell/console_pipe.h"
#include "platform/usersession/user_session_agent.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"

namespace {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;
constexpr const char* kServices[] = {"QMVirtualDisk", "Sentrel", "DokanDriver", "LVUserSession"};

class PrepareMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the machine's drivers and services are root's";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "the Dokan driver needs /dev/fuse";
    // The programs are copied to a build folder every account can reach, so
    // the agent runs as "nobody" wherever the real build folder lies.
    m_build = m_buildFolder.path();
    const std::map<std::string, std::string> programs = {
        {"tools/lvmachine/lvmachine", LVMACHINE_PATH},
        {"platform/vdiskdriver/lv_vdiskdriverd", VDISKDRIVERD_PATH},
        {"platform/filterdriver/lv_filterdriverd", FILTERDRIVERD_PATH},
        {"platform/usersession/lv_usersessiond", USERSESSIOND_PATH},
        {"mainapp/desktop/lv_desktopd", DESKTOPD_PATH}};
    for (const auto& [place, program] : programs) {
      fs::create_directories((m_build / place).parent_path());
      fs::copy_file(program, m_build / place);
    }
    chmod(m_build.c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(m_build))
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
  }

  void TearDown() override {
    if (m_build.empty()) return;
    prepare("--stop");
    std::error_code ec;
    fs::remove_all(lockvane::usersession::AgentFolder(kNobody), ec);
  }

  int prepare(const std::string& args, std::string* output = nullptr) {
    std::string out;
    const int rc = lockvane::testing::RunShell(std::string(PREPARE_SCRIPT) + " " + m_build.string() + " " +
                                                   m_machine.folder() + " " + args + " 2>&1",
                                               &out);
    if (output != nullptr) *output = out;
    return rc;
  }

  std::string lvmachine(const std::string& args) {
    std::string out;
    lockvane::testing::RunShell((m_build / "tools/lvmachine/lvmachine").string() + " " + args + " 2>&1", &out);
    return out;
  }

  // The "field value" lines of `lvmachine service show`.
  std::map<std::string, std::string> service(const std::string& name) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(lvmachine("service show " + name));
    for (std::string line; std::getline(lines, line);) {
      const auto blank = line.find(' ');
      if (blank != std::string::npos) fields[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return fields;
  }

  std::map<std::string, std::string> pids() {
    std::map<std::string, std::string> out;
    for (const char* name : kServices) out[name] = service(name)["pid"];
    return out;
  }

  lockvane::testing::TempMachine m_machine;
  lockvane::testing::TempFolder m_buildFolder{"lv-build"};
  fs::path m_build;
};

uid_t ownerOf(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST_F(PrepareMachine, FirstRunPreparesTheMachineTheNextReusesItAndStopStopsTheServices) {
  std::string out;
  ASSERT_EQ(prepare("--user nobody --env DISPLAY=:42", &out), 0) << out;
  for (const char* done : {"created C:", "install path: ", "created the key", "registered service QMVirtualDisk",
                           "started service LVUserSession"})
    EXPECT_NE(out.find(done), std::string::npos) << done << " in\n" << out;

  const std::string list = lvmachine("list");
  EXPECT_NE(list.find("  C:  fixed      NTFS    \"System\"  serial 00000000  target \\Device\\HarddiskVolume3  folder " +
                      m_machine.folder() + "/c\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("removable  FAT32   \"LOCKVANE\""), std::string::npos) << list;
  EXPECT_NE(list.find("  0  image " + m_machine.folder() + "/key.img  removable  usb  plugged"), std::string::npos)
      << list;
  EXPECT_NE(list.find("Console user: nobody\n"), std::string::npos) << list;
  // The tool finds the main program's backups where the program keeps them.
  EXPECT_EQ(lvmachine("install-path"), (m_build / "mainapp").string() + "\n");
  PendlinkContext* factory = nullptr;
  ASSERT_TRUE(FindFactoryKey(&factory)) << "the key holds no token in factory state";
  FreeFactoryKeyContext(factory);

  for (const char* name : kServices) EXPECT_EQ(service(name)["state"], "running") << name;
  EXPECT_EQ(service("DokanDriver")["type"], "fs-driver");
  const auto agent = service("LVUserSession");
  EXPECT_EQ(agent.at("account"), ".\\nobody");
  EXPECT_EQ(agent.at("env"), "DISPLAY=:42");
  EXPECT_EQ(ownerOf("/proc/" + agent.at("pid")), kNobody);
  // The desktop is registered in the console user's account with the same
  // session, for the program to start.
  const auto desktop = service("LVDesktop");
  EXPECT_EQ(desktop.at("account"), ".\\nobody");
  EXPECT_EQ(desktop.at("env"), "DISPLAY=:42");
  EXPECT_EQ(desktop.at("state"), "stopped");
  // The advanced tool's desktop likewise, the same program in its tool mode.
  const auto toolDesktop = service("LVAdvancedToolDesktop");
  EXPECT_EQ(toolDesktop.at("account"), ".\\nobody");
  EXPECT_EQ(toolDesktop.at("env"), "DISPLAY=:42");
  EXPECT_EQ(toolDesktop.at("command"), desktop.at("command") + " --program=advtool");
  EXPECT_EQ(toolDesktop.at("state"), "stopped");
  EXPECT_EQ(service("LVAdvancedToolUnlockDesktop").at("command"), desktop.at("command") + " --program=advtool-unlock");

  // The agent serves in a folder root made for it in the run folder.
  EXPECT_EQ(fs::path(lockvane::usersession::AgentFolder(kNobody)).parent_path(), m_machine.path() / "run");
  EXPECT_EQ(ownerOf(lockvane::usersession::AgentFolder(kNobody)), kNobody);

  // Root reaches the agent, which acts with the console user's rights.
  lockvane::testing::TempFolder sync("lv-sync");
  ASSERT_EQ(chown(sync.folder().c_str(), kNobody, kNobody), 0);
  chmod(sync.folder().c_str(), 0700);
  const int fd = lockvane::usersession::ConnectAgent(kNobody);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::vector<std::uint8_t> message = {15, 0, 0, 0, 0, 0, 0, 0};
  for (char c : sync.folder() + "|box") message.insert(message.end(), {static_cast<std::uint8_t>(c), 0});
  message.insert(message.end(), {0, 0});
  ASSERT_TRUE(lockvane::usersession::SendToAgent(fd, message));
  lockvane::usersession::CloseAgent(fd);
  for (int i = 0; i < 300 && !fs::exists(sync.path() / "box"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ownerOf(sync.path() / "box"), kNobody);

  // The console user passes through to the run folder and reads no secret.
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    const std::string machine = m_machine.folder();
    struct stat st {};
    const bool reachesRun = stat((machine + "/run").c_str(), &st) == 0;
    const bool listsNothing = access(machine.c_str(), R_OK) != 0 && access((machine + "/run").c_str(), R_OK) != 0;
    bool readsNoSecret = true;
    for (const char* secret : {"/registry.db", "/key.img", "/key.img.serial", "/console_user", "/builtin_keys.bin",
                               "/run/filterdriver.guarded", "/run/filterdriver.pid", "/run/QMVirtualDisk.pid",
                               "/services/lvusersession.log", "/services/lvusersession.pid"})
      readsNoSecret = readsNoSecret && access((machine + secret).c_str(), R_OK) != 0;
    for (const char* secret : {"/key.img.serial", "/console_user", "/run/filterdriver.pid", "/run/QMVirtualDisk.pid"})
      readsNoSecret = readsNoSecret && stat((machine + secret).c_str(), &st) == 0 && (st.st_mode & 077) == 0;
    _exit(reachesRun && listsNothing && readsNoSecret ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the machine folder shows more than it must";

  // A second run creates and starts nothing.
  const auto running = pids();
  ASSERT_EQ(prepare("--user nobody --env DISPLAY=:42", &out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(pids(), running);
  EXPECT_EQ(lvmachine("list"), list);

  // Another session registers the agent and the desktops again, and only them.
  ASSERT_EQ(prepare("--user nobody --env DISPLAY=:43", &out), 0) << out;
  EXPECT_EQ(out,
            "prepare-machine: registered service LVUserSession again (its settings changed)\n"
            "prepare-machine: started service LVUserSession\n"
            "prepare-machine: registered service LVDesktop again (its settings changed)\n"
            "prepare-machine: registered service LVAdvancedToolDesktop again (its settings changed)\n"
            "prepare-machine: registered service LVAdvancedToolUnlockDesktop again (its settings changed)\n");
  EXPECT_EQ(service("LVDesktop")["env"], "DISPLAY=:43");
  EXPECT_EQ(service("LVAdvancedToolDesktop")["env"], "DISPLAY=:43");
  EXPECT_EQ(service("LVUserSession")["env"], "DISPLAY=:43");

  // --stop asks the running program to end, then stops every service.
  const std::string pipe = m_machine.folder() + "/run/Lockvane4ConsolePipe";
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, pipe.c_str(), pipe.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  std::vector<std::uint8_t> received;
  std::thread program([&] {
    const int client = accept(listener, nullptr, nullptr);
    std::uint8_t buffer[64];
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n > 0) received.assign(buffer, buffer + n);
    // Taken, as the program answers.
    send(client, &lockvane::shell::kConsolePipeTaken, 1, MSG_NOSIGNAL);
    close(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // locking the boxes
    unlink(pipe.c_str());
  });
  ASSERT_EQ(prepare("--stop", &out), 0) << out;
  program.join();
  close(listener);
  EXPECT_EQ(received, (std::vector<std::uint8_t>{11, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_NE(out.find("the main program ended"), std::string::npos) << out;
  for (const char* name : kServices) EXPECT_EQ(service(name)["state"], "stopped") << name;

  // What was prepared stays: the next run only starts the services.
  ASSERT_EQ(prepare("--user nobody --env DISPLAY=:43", &out), 0) << out;
  EXPECT_EQ(out.find("created"), std::string::npos) << out;
  EXPECT_EQ(out.find("registered"), std::string::npos) << out;
  for (const char* name : kServices) EXPECT_EQ(service(name)["state"], "running") << name;
}

// A machine folder inside a folder closed to the drawing account: the
// program would run without a window, so the preparation says why.
TEST_F(PrepareMachine, SaysSoWhenTheDrawingAccountCannotReachTheMachineFolder) {
  const fs::path closed = fs::path(m_machine.folder()) / "closed";
  fs::create_directories(closed / "machine");
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  std::string out;
  lockvane::testing::RunShell(std::string(PREPARE_SCRIPT) + " " + m_build.string() + " " + (closed / "machine").string() +
                                  " --user nobody 2>&1; " + PREPARE_SCRIPT + " " + m_build.string() + " " +
                                  (closed / "machine").string() + " --stop >/dev/null 2>&1",
                              &out);
  EXPECT_NE(out.find("nobody cannot reach the machine folder " + (closed / "machine").string()), std::string::npos)
      << out;
  EXPECT_NE(out.find("the main program has no windows"), std::string::npos) << out;
}

// The preparation deleted an administrator's user_allow_other, which other
// programs may need; the drives it serves are root's mounts and need none.
// /etc/fuse.conf is a scratch copy here, bound over it for the preparation
// alone, with the line and without.
TEST_F(PrepareMachine, LeavesFuseConfAsItFindsIt) {
  const std::string kept = "# the administrator's\nmount_max = 1000\n";
  for (const std::string& before : {kept + "user_allow_other\n", kept + "#user_allow_other\n"}) {
    SCOPED_TRACE(before);
    const fs::path conf = m_buildFolder.path() / "fuse.conf";
    std::ofstream(conf) << before;
    std::string out;
    EXPECT_EQ(lockvane::testing::RunShell("unshare --mount sh -c 'mount --bind " + conf.string() +
                                              " /etc/fuse.conf && exec " PREPARE_SCRIPT " " + m_build.string() + " " +
                                              m_machine.folder() + " --user nobody' 2>&1",
                                          &out),
              0)
        << out;
    std::ifstream in(conf);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before) << out;
    EXPECT_EQ(out.find("fuse.conf"), std::string::npos) << out;
  }
}

TEST_F(PrepareMachine, RefusesRootAsTheConsoleUser) {
  std::string out;
  EXPECT_NE(prepare("--user root", &out), 0);
  EXPECT_NE(out.find("must not be root"), std::string::npos) << out;
  EXPECT_EQ(service("QMVirtualDisk")["state"], "");  // nothing registered
}

// run.sh runs nothing as root from a clone another account could change,
// and says what to do; it stops before it installs or builds anything.
TEST(RunScript, RefusesACloneAnotherAccountCouldChange) {
  if (geteuid() != 0) GTEST_SKIP() << "run.sh runs as root";
  lockvane::testing::TempFolder folder("lv-clone");
  const fs::path clone = folder.path() / "clone";
  fs::create_directories(clone / "scripts");
  for (const char* script : {"run.sh", "prepare-machine.sh", "install-deps.sh"})
    fs::copy_file(fs::path(SCRIPTS_FOLDER) / script, clone / "scripts" / script);
  chmod(clone.c_str(), 0777);
  std::string out;
  EXPECT_NE(lockvane::testing::RunShell((clone / "scripts/run.sh").string() + " 2>&1", &out), 0);
  EXPECT_NE(out.find((clone.string() + " may be written by others than root")), std::string::npos) << out;
  EXPECT_NE(out.find("chown -R root"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(clone / "build")) << out;
}

}  // namespace
