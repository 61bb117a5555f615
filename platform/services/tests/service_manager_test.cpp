/*
 * Exercises the Win32-shaped service control manager end to end against a scratch machine, running
 * as root and skipping otherwise. Each test opens services through one manager handle, drives them
 * with start, stop, query, notify and delete calls, and checks results through the Win32 last
 * error and through what the kernel shows of the service process under /proc. Logs and pid files
 * are read from "<machine>/services", named by the lowercased service name. Every test that starts
 * a service stops it before it ends.
 */
#include "platform/services/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/temp_machine.h"
#include "platform/registry/registry.h"
#include "platform/text/utf16.h"

namespace {

// Lets Handle close a service or manager handle through CloseServiceHandle when it goes out of
// scope, including on an early ASSERT return.
struct HandleCloser {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using Handle = std::unique_ptr<SC_HANDLE__, HandleCloser>;

class ServiceManagerTest : public ::testing::Test {
 protected:
  // Restores a 5000 ms stop timeout before every test, because
  // AStopEndsAServiceThatIgnoresTheRequest lowers it to 300 ms through a free setter and that
  // value would otherwise carry into later tests.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the service manager needs root";
    m_manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(m_manager, nullptr);
    lockvane::services::SetStopTimeoutMs(5000);
  }

  // Creates a demand-start service whose display name equals its name, with no start name, so it
  // runs as LocalSystem; returns null with the last error set on refusal.
  Handle create(const char16_t* name, DWORD type, const char16_t* path) {
    return Handle(CreateServiceW(m_manager.get(), name, name, SERVICE_ALL_ACCESS, type, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr, nullptr));
  }

  // Records a failed query as a test failure but still returns the zeroed state, which matches no
  // SERVICE_* state.
  DWORD state(SC_HANDLE service) {
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status.dwCurrentState;
  }

  // Like create, but always a program service and with a start name, which may be null, "name" or
  // ".\name".
  Handle createAs(const char16_t* name, const char16_t* path, const char16_t* account) {
    return Handle(CreateServiceW(m_manager.get(), name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, account,
                                 nullptr));
  }

  // Returns 0 for a stopped service or a driver with no program, so callers assert the pid is
  // nonzero before reading /proc.
  static DWORD pidOf(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                     &needed));
    return status.dwProcessId;
  }

  // Reads the whole /proc file as bytes; a process that is gone yields an empty string rather than
  // an error.
  static std::string proc(DWORD pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The start returns once the program's exec has begun; the kernel sets
  // up the new environment a moment later, and until then the file reads
  // empty. Waited for, 10 s at most.
  static std::set<std::string> environmentOf(DWORD pid) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((text = proc(pid, "environ")).empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::set<std::string> out;
    std::istringstream all(text);
    // environ holds NUL-separated "NAME=value" entries, so splitting on '\0' gives one set element
    // per variable.
    for (std::string entry; std::getline(all, entry, '\0');) out.insert(entry);
    return out;
  }

  // Lists the descriptor numbers a process has open, as the names of the entries under
  // /proc/<pid>/fd.
  static std::set<std::string> descriptorsOf(DWORD pid) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      out.insert(e.path().filename().string());
    return out;
  }

  static void setEnvironment(const char16_t* service, const std::u16string& multi) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + service).c_str(),
                            0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    // The size is in bytes: two per UTF-16 unit, including the terminating NULs a REG_MULTI_SZ
    // needs.
    ASSERT_EQ(RegSetValueExW(key, u"Environment", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                             static_cast<DWORD>(multi.size() * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Declared before m_manager, so members are destroyed in reverse and the manager handle is
  // closed before the scratch machine goes.
  lockvane::testing::TempMachine m_machine;
  Handle m_manager;
};

TEST_F(ServiceManagerTest, ProgramServiceStartsStopsAndIsDeleted) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_RUNNING);
  // A second start of a running service fails instead of spawning a second process.
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
  // Stopping an already stopped service fails with ERROR_SERVICE_NOT_ACTIVE rather than succeeding
  // silently.
  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(DeleteService(service.get()));
  // A stopped service is removed at once by DeleteService, so opening it by name fails straight
  // away.
  EXPECT_EQ(OpenServiceW(m_manager.get(), u"LV4TestDaemon", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// Root never runs a program another account could replace: the program and
// every folder above it must be root's and closed to others' writes; a
// sticky folder of root's (as /tmp, where the scratch machines live) is safe.
TEST_F(ServiceManagerTest, RootRunsNoProgramAnotherAccountCouldReplace) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(m_machine.folder()) / "programs";
  chmod(m_machine.folder().c_str(), 0711);  // the account's service below reaches its program
  struct Place {
    const char* what;
    const char* folder;
    mode_t folderMode;
    uid_t folderOwner;
    mode_t programMode;
    uid_t programOwner;
    bool runs;
  };
  constexpr uid_t kNobody = 65534;
  // Each row gives a folder's mode and owner and its program's mode and owner, and whether root
  // may run the program there; only an unwritable root-owned folder, or a sticky one, with a
  // root-owned program closed to others' writes runs.
  const Place places[] = {
      {"root's own folder", "closed", 0755, 0, 0755, 0, true},
      {"a sticky folder of root's", "sticky", 01777, 0, 0755, 0, true},
      {"a folder others may write", "open", 0777, 0, 0755, 0, false},
      {"a folder of another account", "theirs", 0755, kNobody, 0755, 0, false},
      {"a program others may write", "closed2", 0755, 0, 0777, 0, false},
      {"a program of another account", "closed3", 0755, 0, 0755, kNobody, false},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    const fs::path folder = base / place.folder;
    fs::create_directories(folder);
    // Resets the shared parent to 0755 every pass, so that only the row's own folder and program
    // decide whether the start is refused.
    chmod(base.c_str(), 0755);
    ASSERT_EQ(chown(folder.c_str(), place.folderOwner, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), place.folderMode), 0);
    const fs::path program = folder / "daemon";
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    ASSERT_EQ(chown(program.c_str(), place.programOwner, 0), 0);
    ASSERT_EQ(chmod(program.c_str(), place.programMode), 0);
    // The path is quoted so the command line still parses if the scratch folder holds blanks.
    const std::u16string command = lockvane::text::Utf8ToUtf16("\"" + program.string() + "\" 600");
    Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, command.c_str());
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(StartServiceW(service.get(), 0, nullptr) != FALSE, place.runs);
    if (place.runs) {
      ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      // The service's log says why and what to do.
      std::ifstream log(fs::path(m_machine.folder()) / "services" / "lv4testdaemon.log");
      const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      EXPECT_NE(said.find("another account could replace"), std::string::npos) << said;
    }
    // Deleting a stopped service removes it at once, so the next pass can create one with the same
    // name.
    ASSERT_TRUE(DeleteService(service.get()));
    // Removes the log so the next refused row is judged only by the reason its own start wrote.
    fs::remove(fs::path(m_machine.folder()) / "services" / "lv4testdaemon.log");
  }
  // An account's service runs as that account: the rule is for root.
  const fs::path open = base / "open" / "daemon";
  const std::u16string command = lockvane::text::Utf8ToUtf16("\"" + open.string() + "\" 600");
  Handle theirs = createAs(u"LV4TestDaemon", command.c_str(), u".\\nobody");
  ASSERT_NE(theirs, nullptr);
  EXPECT_TRUE(StartServiceW(theirs.get(), 0, nullptr));
  ASSERT_TRUE(ControlService(theirs.get(), SERVICE_CONTROL_STOP, nullptr));
  ASSERT_TRUE(DeleteService(theirs.get()));
}

TEST_F(ServiceManagerTest, RunningServiceIsDeletedWhenItStops) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  // Deleting a running service only marks it, so the name stays taken until the process stops.
  ASSERT_TRUE(DeleteService(service.get()));
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);

  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  // The stop completes the deletion, so the name can no longer be opened.
  EXPECT_EQ(Handle(OpenServiceW(m_manager.get(), u"LV4TestDaemon", SERVICE_QUERY_STATUS)), nullptr);
}

TEST_F(ServiceManagerTest, KeptInTheRegistryAsWindowsKeepsIt) {
  Handle service = create(u"DokanDriver", SERVICE_FILE_SYSTEM_DRIVER, u"C:\\Windows\\System32\\drivers\\dokan.sys");
  ASSERT_NE(service, nullptr);
  HKEY key = nullptr;
  // Opened by the lowercased name, which the key still matches, and the second create below with
  // the name in capitals collides with it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\dokandriver", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, u"Type", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, SERVICE_FILE_SYSTEM_DRIVER);
  char16_t path[128] = {};
  size = sizeof path;
  // The buffer holds 128 UTF-16 units, 256 bytes, enough for the 39-unit path and its NUL.
  EXPECT_EQ(RegQueryValueExW(key, u"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  // The image path is kept expandable, as Windows keeps it, even though nothing here expands it.
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\drivers\\dokan.sys");
  RegCloseKey(key);

  EXPECT_EQ(create(u"DOKANDRIVER", SERVICE_FILE_SYSTEM_DRIVER, u"x"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
}

TEST_F(ServiceManagerTest, DokanDriverRunsWhileFuseIsUsable) {
  // The driver counts as running only while the FUSE device can be used, so without read-write
  // access the test cannot hold.
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  Handle service = create(u"DokanDriver", SERVICE_FILE_SYSTEM_DRIVER, u"C:\\Windows\\System32\\drivers\\dokan.sys");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
  // No process is spawned for a driver; starting it only changes its recorded state.
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_RUNNING);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
}

// The user-session agent runs in the console user's account: nothing of the
// caller (root's environment, its open files) may reach it.
TEST_F(ServiceManagerTest, ServiceOfAnAccountRunsAsItWithItsOwnEnvironment) {
  // Marks the caller's environment, so a copy reaching the service can be spotted.
  setenv("LV_TEST_CALLER", "root's", 1);
  // Lacking O_CLOEXEC, this descriptor would reach any child that inherits descriptors across
  // exec, which is what the check below rules out.
  const int leak = open((m_machine.folder() + "/caller-file").c_str(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
  ASSERT_GE(leak, 0);
  Handle service = createAs(u"LV4AsNobody", u"/bin/sleep 600", u".\\nobody");
  ASSERT_NE(service, nullptr);
  // The length is given because the literal's embedded NULs would stop a C-string construction at
  // the first one; 11 + 27 + 2 = 40 units.
  setEnvironment(u"LV4AsNobody", std::u16string(u"DISPLAY=:7\0LOCKVANE_MACHINE=/elsewhere\0\0", 40));
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  // Closed only after the start, so it was open in the caller while the service was spawned.
  close(leak);
  const DWORD pid = pidOf(service.get());
  ASSERT_NE(pid, 0u);

  const std::string status = proc(pid, "status");
  // The four fields are the real, effective, saved and filesystem ids; all must be nobody's, so no
  // privilege can be regained.
  EXPECT_NE(status.find("Uid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status;
  EXPECT_NE(status.find("Gid:\t65534\t65534\t65534\t65534\n"), std::string::npos) << status;
  const auto env = environmentOf(pid);
  // LOCKVANE_MACHINE must be the scratch folder and not the key's "/elsewhere", so the manager's
  // value wins over the registry's.
  for (const std::string& want : {std::string("USER=nobody"), std::string("HOME=/nonexistent"), std::string("DISPLAY=:7"),
                                  "LOCKVANE_MACHINE=" + m_machine.folder()})
    EXPECT_EQ(env.count(want), 1u) << want;
  // rfind(prefix, 0) == 0 is a prefix test; no entry may start with the caller's variable.
  for (const auto& entry : env) EXPECT_NE(entry.rfind("LV_TEST_CALLER=", 0), 0u) << entry;
  // Only standard input, output and error remain, with output going to the log pipe.
  EXPECT_EQ(descriptorsOf(pid), (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), "/");  // no home folder
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  unsetenv("LV_TEST_CALLER");
}

TEST_F(ServiceManagerTest, ServiceOfLocalSystemKeepsTheCallersEnvironmentAndLogsItsOutput) {
  setenv("LV_TEST_CALLER", "root's", 1);
  // The exec keeps the same process after the echo, so the pid read below is still the service's
  // when its environment is read.
  Handle service = createAs(u"LV4AsRoot", u"/bin/sh -c \"echo started; exec sleep 600\"", nullptr);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  const DWORD pid = pidOf(service.get());
  ASSERT_NE(pid, 0u);
  const auto env = environmentOf(pid);
  // Unlike an account's service, a LocalSystem one inherits the caller's environment, apart from
  // the machine variable set for it.
  EXPECT_EQ(env.count("LV_TEST_CALLER=root's"), 1u);
  EXPECT_EQ(env.count("LOCKVANE_MACHINE=" + m_machine.folder()), 1u);
  EXPECT_NE(proc(pid, "status").find("Uid:\t0\t"), std::string::npos);
  const auto log = m_machine.path() / "services" / "lv4asroot.log";
  std::string text;
  // Polls the log for up to 500 × 10 ms = 5 s, because the logger writes asynchronously after the
  // start returns.
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(log);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "started");
  // The log is readable and writable by root alone.
  EXPECT_EQ(std::filesystem::status(log).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  unsetenv("LV_TEST_CALLER");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\LV4AsRoot", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char16_t account[32] = {};
  DWORD type = 0, size = sizeof account;
  EXPECT_EQ(RegQueryValueExW(key, u"ObjectName", nullptr, &type, reinterpret_cast<BYTE*>(account), &size),
            ERROR_SUCCESS);
  // A null start name is stored as "LocalSystem" rather than left empty.
  EXPECT_EQ(std::u16string(account), u"LocalSystem");
  RegCloseKey(key);
}

TEST_F(ServiceManagerTest, AccountsAreCheckedWhenCreatedAndStarted) {
  struct Case {
    const char16_t* account;
    DWORD error;
  };
  // An unknown user, an account of another machine and ".\" with no name are each rejected when
  // the service is created, not later when it starts.
  for (const Case& c : {Case{u"lv-no-such-user", ERROR_INVALID_SERVICE_ACCOUNT},
                        Case{u"OTHERPC\\nobody", ERROR_INVALID_SERVICE_ACCOUNT}, Case{u".\\", ERROR_INVALID_SERVICE_ACCOUNT}}) {
    EXPECT_EQ(createAs(u"LV4Account", u"/bin/sleep 600", c.account), nullptr) << lockvane::text::Utf16ToUtf8(c.account);
    EXPECT_EQ(GetLastError(), c.error);
  }

  // A program the account cannot reach (the machine folder is root's).
  const std::string program = m_machine.folder() + "/sleep";
  std::filesystem::copy_file("/bin/sleep", program);
  // The create succeeds because nobody exists; whether nobody can reach the program is only
  // checked by the start.
  Handle service = createAs(u"LV4Unreachable", lockvane::text::Utf8ToUtf16(program + " 600").c_str(), u"nobody");
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A refused start leaves the service stopped, not pending.
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, RefusalsCarryTheirErrors) {
  EXPECT_EQ(OpenServiceW(m_manager.get(), u"Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // A null manager handle is rejected with ERROR_INVALID_HANDLE before the name is looked at.
  EXPECT_EQ(OpenServiceW(nullptr, u"Missing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A backslash cannot be in a service name, since the name becomes one registry key under
  // Services.
  EXPECT_EQ(create(u"Bad\\Name", SERVICE_WIN32_OWN_PROCESS, u"/bin/true"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  // A program service whose program is not on this machine cannot start.
  Handle service = create(u"NoProgram", SERVICE_WIN32_OWN_PROCESS, u"C:\\Program Files\\x.exe");
  ASSERT_NE(service, nullptr);
  EXPECT_FALSE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  Handle connectOnly(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_NE(connectOnly, nullptr);
  // A manager opened with SC_MANAGER_CONNECT alone lacks SC_MANAGER_CREATE_SERVICE, so the create
  // is refused.
  EXPECT_EQ(CreateServiceW(connectOnly.get(), u"X", u"X", 0, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 0,
                           u"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}


// The stand-in signalled whatever pid its pid file held.
TEST_F(ServiceManagerTest, APidNowOfAnotherProcessIsNeverTakenForTheService) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  // Another process of root's, which the pid file comes to name.
  char program[] = "/bin/cat";
  char* argv[] = {program, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // cat copies /dev/zero to /dev/null until killed, giving a live root process whose pid the pid
  // file can name.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/zero", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t other = 0;
  ASSERT_EQ(posix_spawn(&other, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  const auto pidFile = m_machine.path() / "services" / "lv4testdaemon.pid";
  std::filesystem::create_directories(pidFile.parent_path());
  // With another start time, and in the older form without one.
  for (const std::string& recorded : {std::to_string(other) + " 12345\n", std::to_string(other) + "\n"}) {
    std::ofstream(pidFile, std::ios::trunc) << recorded;
    EXPECT_EQ(state(service.get()), SERVICE_STOPPED) << recorded;
    EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr)) << recorded;
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(pidOf(service.get()), 0u);
  }
  // waitpid with WNOHANG returns 0 only while the child is still running, so no signal ended it.
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other process was signalled";
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  // The service's own start records what tells it apart.
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_RUNNING);
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
}

// A service that ignored SIGTERM made run.sh --stop give up before the
// drivers.
TEST_F(ServiceManagerTest, AStopEndsAServiceThatIgnoresTheRequest) {
  // A 300 ms wait makes the escalation to SIGKILL come quickly once SIGTERM is ignored.
  lockvane::services::SetStopTimeoutMs(300);
  const std::string script = m_machine.folder() + "/stubborn.sh";
  std::ofstream(script) << "#!/bin/sh\ntrap '' TERM\necho ready\nwhile :; do sleep 1; done\n";
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  Handle service = create(u"LV4Stubborn", SERVICE_WIN32_OWN_PROCESS, lockvane::text::Utf8ToUtf16(script).c_str());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  const DWORD pid = pidOf(service.get());
  ASSERT_NE(pid, 0u);
  // Its trap is set once it says so.
  std::string text;
  // Polls up to 5 s for the "ready" line, so the stop is not sent before the TERM trap is in
  // place.
  for (int i = 0; i < 500 && text != "ready"; ++i) {
    std::ifstream in(m_machine.path() / "services" / "lv4stubborn.log");
    std::getline(in, text);
    if (text != "ready") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(text, "ready");
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
  EXPECT_EQ(state(service.get()), SERVICE_STOPPED);
  // The process is gone after the stop returns, so the kill was done before ControlService
  // reported success.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe"));
}

// A service's output filled the disk through root, and reached root's
// terminal raw.
TEST_F(ServiceManagerTest, AServicesOutputIsCappedAndMadeSafeToShow) {
  const std::string script = m_machine.folder() + "/chatty.sh";
  // Writes 2,500,000 bytes of 'a', more than the 2 × 1 MiB = 2,097,152 bytes the log and one moved
  // file can hold, then a terminal title sequence between ESC and BEL, then "done".
  std::ofstream(script) << "#!/bin/sh\nhead -c 2500000 /dev/zero | tr '\\0' a\nprintf '\\033]0;owned\\007\\n'\n"
                           "echo done\nexec sleep 600\n";
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  Handle service = create(u"LV4Chatty", SERVICE_WIN32_OWN_PROCESS, lockvane::text::Utf8ToUtf16(script).c_str());
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  const auto log = m_machine.path() / "services" / "lv4chatty.log";
  std::string text;
  for (int i = 0; i < 1000 && text.find("done\n") == std::string::npos; ++i) {
    std::ifstream in(log, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.find("done\n") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(text.find("done\n"), std::string::npos);
  // ESC and BEL each become '?', so the sequence reaches the log as "?]0;owned?".
  EXPECT_NE(text.find("?]0;owned?\n"), std::string::npos);
  EXPECT_EQ(text.find('\033'), std::string::npos);
  const auto moved = std::filesystem::path(log.string() + ".1");
  ASSERT_TRUE(std::filesystem::exists(moved));
  // Both files stay at or under 1 MiB.
  EXPECT_LE(std::filesystem::file_size(log), 1u << 20);
  EXPECT_LE(std::filesystem::file_size(moved), 1u << 20);
  EXPECT_EQ(std::filesystem::status(moved).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, nullptr));
}

}  // namespace

// A stop notice: told once when the service's process ends however it ends
// (kill -9 here), at once when it does not run, never after its handle is
// closed.
TEST_F(ServiceManagerTest, AStopNoticeComesWhenTheProcessEndsAndNeverAfterTheHandleIsClosed) {
  Handle service = create(u"LV4TestDaemon", SERVICE_WIN32_OWN_PROCESS, u"/bin/sleep 600");
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  std::atomic<int> told{0};
  SERVICE_NOTIFYW notice{};
  notice.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
  notice.pContext = &told;
  // The callback receives the SERVICE_NOTIFYW buffer, not the context, so it reaches the counter
  // through pContext; it is captureless so it converts to the function pointer type.
  notice.pfnNotifyCallback = [](void* parameter) { ++*static_cast<std::atomic<int>*>(static_cast<SERVICE_NOTIFYW*>(parameter)->pContext); };
  // Waits up to 2000 × 5 ms = 10 s for the count to reach the given number, then requires it to be
  // exactly that number.
  auto toldNow = [&](int count) {
    for (int i = 0; i < 2000 && told.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return told.load() == count;
  };
  ASSERT_EQ(NotifyServiceStatusChangeW(service.get(), SERVICE_NOTIFY_STOPPED, &notice), ERROR_SUCCESS);
  // A second request while one is still waiting on the same handle is refused, and nothing fires.
  EXPECT_EQ(NotifyServiceStatusChangeW(service.get(), SERVICE_NOTIFY_STOPPED, &notice), ERROR_ALREADY_REGISTERED);
  EXPECT_EQ(told.load(), 0);
  // SIGKILL bypasses any stop request, so the notice must come from the process's end itself.
  ASSERT_EQ(::kill(static_cast<pid_t>(pidOf(service.get())), SIGKILL), 0);
  ASSERT_TRUE(toldNow(1));
  EXPECT_EQ(notice.ServiceStatus.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(notice.dwNotificationTriggered, SERVICE_NOTIFY_STOPPED);
  // Asked again from the test thread while the service is already stopped, the notice fires at
  // once and the count reaches 2.
  ASSERT_EQ(NotifyServiceStatusChangeW(service.get(), SERVICE_NOTIFY_STOPPED, &notice), ERROR_SUCCESS);
  ASSERT_TRUE(toldNow(2));

  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
  const pid_t pid = static_cast<pid_t>(pidOf(service.get()));
  ASSERT_EQ(NotifyServiceStatusChangeW(service.get(), SERVICE_NOTIFY_STOPPED, &notice), ERROR_SUCCESS);
  // Closing the handle drops the waiting notice, so the kill that follows must not raise the
  // count.
  service.reset();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Gives a wrongly delivered notice 200 ms to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(told.load(), 2);
}
