#include "platform/services/service_manager.h"

#include "platform/services/inf_install.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine_folder.h"
#include "platform/registry/registry.h"
#include "platform/text/utf16.h"

namespace lockvane::services {
struct StopWatch;
}

struct SC_HANDLE__ {
  bool isManager;
  DWORD access;
  std::u16string name;  // service handles only
  std::shared_ptr<lockvane::services::StopWatch> watch;  // a stop notice asked for
};

namespace lockvane::services {

// A stop notice asked for: a thread of its own waits for the service's
// process to end (or to be told to give up) and then calls the callback.
// The thread is detached; the handle that asked cancels the notice under the
// lock the callback runs under, so that no callback comes once it is closed.
struct StopWatch {
  std::recursive_mutex lock;  // a callback may close the handle it came for
  bool cancelled = false;
  std::atomic<bool> done{false};
  int wake[2] = {-1, -1};

  void cancel() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    cancelled = true;
    const char stop = 1;
    [[maybe_unused]] const auto written = write(wake[1], &stop, 1);
  }
  ~StopWatch() {
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }
};

namespace {

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
std::atomic<DWORD> g_stopTimeoutMs{20000};
// A service's log is moved aside when it reaches this size.
constexpr off_t kServiceLogMaxBytes = 1 << 20;

extern "C" char** environ;

struct ServiceConfig {
  DWORD type = 0;
  std::u16string imagePath;
  std::u16string startName;  // ObjectName
  std::vector<std::u16string> environment;
  bool deletePending = false;
};

// The account a service runs in; root when none is named.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string name, home, shell;
};

bool isRoot() { return geteuid() == 0; }

std::u16string keyPath(const std::u16string& name) { return std::u16string(kServicesKey) + u"\\" + name; }

// Driver services that have no program here: the kernel does their work, and
// they can run while their device is usable.
bool builtinDriverUsable(const std::u16string& name) {
  if (text::U16EqualsNoCase(name, u"DokanDriver")) return access("/dev/fuse", R_OK | W_OK) == 0;
  return true;
}

bool readDword(HKEY key, const char16_t* value, DWORD* out) {
  DWORD type = 0, size = sizeof(DWORD);
  return RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

std::u16string readString(HKEY key, const char16_t* value) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  std::u16string s(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &size) != ERROR_SUCCESS)
    return {};
  s.resize(text::U16Length(s.data(), size / 2));
  return s;
}

// The strings of a REG_MULTI_SZ value, without the empty one that ends it.
std::vector<std::u16string> readMultiString(HKEY key, const char16_t* value) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ) return {};
  std::u16string all(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(all.data()), &size) != ERROR_SUCCESS)
    return {};
  all.resize(size / 2);
  std::vector<std::u16string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The local account a start name names: "" for LocalSystem (or none), the
// name for "name" or ".\name"; false for what is no local account's form.
bool accountOfStartName(const std::u16string& startName, std::string* user) {
  if (startName.empty() || text::U16EqualsNoCase(startName, u"LocalSystem")) {
    user->clear();
    return true;
  }
  std::u16string name = startName.rfind(u".\\", 0) == 0 ? startName.substr(2) : startName;
  if (name.empty() || name.find(u'\\') != std::u16string::npos || name.find(u'/') != std::u16string::npos ||
      name.find(u':') != std::u16string::npos)
    return false;
  *user = text::Utf16ToUtf8(name);
  return true;
}

bool lookUpAccount(const std::string& user, Account* account) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  account->uid = found->pw_uid;
  account->gid = found->pw_gid;
  account->name = found->pw_name;
  account->home = found->pw_dir != nullptr ? found->pw_dir : "/";
  account->shell = found->pw_shell != nullptr && *found->pw_shell != 0 ? found->pw_shell : "/bin/sh";
  int count = 64;
  account->groups.resize(static_cast<std::size_t>(count));
  if (getgrouplist(found->pw_name, found->pw_gid, account->groups.data(), &count) < 0) {
    account->groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, account->groups.data(), &count) < 0) return false;
  }
  account->groups.resize(static_cast<std::size_t>(count));
  return true;
}

// ERROR_SUCCESS with the config, or the registry's answer.
DWORD loadConfig(const std::u16string& name, ServiceConfig* config) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc == ERROR_FILE_NOT_FOUND ? ERROR_SERVICE_DOES_NOT_EXIST : static_cast<DWORD>(rc);
  DWORD type = 0;
  if (!readDword(key, u"Type", &type)) {
    RegCloseKey(key);
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  config->type = type;
  config->imagePath = readString(key, u"ImagePath");
  config->startName = readString(key, u"ObjectName");
  config->environment = readMultiString(key, u"Environment");
  DWORD pending = 0;
  config->deletePending = readDword(key, u"DeleteFlag", &pending) && pending != 0;
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

bool setDword(HKEY key, const char16_t* name, DWORD v) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

bool setString(HKEY key, const char16_t* name, DWORD type, const std::u16string& v) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(v.c_str()),
                        static_cast<DWORD>((v.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

std::filesystem::path stateFile(const std::u16string& name, const char* suffix) {
  std::string file = text::Utf16ToUtf8(text::U16ToLowerAscii(name)) + suffix;
  return machine::Subfolder("services") / file;
}

// Splits a command line: a program (quoted when it holds blanks) and arguments.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

bool hasProgram(const ServiceConfig& config) {
  auto argv = splitCommandLine(text::Utf16ToUtf8(config.imagePath));
  return !argv.empty() && access(argv[0].c_str(), X_OK) == 0;
}

// The pid file holds the service's pid and its start time (in clock ticks
// after boot), so that a pid the system has given to another process since
// is never taken for the service.
struct RecordedProcess {
  pid_t pid = 0;
  unsigned long long start = 0;  // 0: not known
};

RecordedProcess readPidFile(const std::u16string& name) {
  std::ifstream in(stateFile(name, ".pid"));
  long pid = 0;
  RecordedProcess recorded;
  if (!(in >> pid) || pid <= 0) return recorded;
  recorded.pid = static_cast<pid_t>(pid);
  if (!(in >> recorded.start)) recorded.start = 0;
  return recorded;
}

// The state letter and start time of a process, from /proc/<pid>/stat.
bool processStat(pid_t pid, char* state, unsigned long long* start) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return false;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  // Field 3 is the state, field 22 the start time.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3) *state = field.empty() ? '?' : field[0];
    if (index == 22) {
      *start = std::strtoull(field.c_str(), nullptr, 10);
      return true;
    }
  }
  return false;
}

bool writePidFile(const std::u16string& name, pid_t pid) {
  char state = 0;
  unsigned long long start = 0;
  if (!processStat(pid, &state, &start)) start = 0;
  const std::string path = stateFile(name, ".pid").string();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string line = std::to_string(pid) + " " + std::to_string(start) + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return close(fd) == 0 && written;
}

// A pidfd of the service's process, -1 when it does not run. The pidfd pins
// the process: once it is open, the checks below cannot be fooled by a pid
// that was freed and given to another process.
int openServiceProcess(const std::u16string& name, const ServiceConfig& config, pid_t* pidOut = nullptr) {
  const RecordedProcess recorded = readPidFile(name);
  if (recorded.pid <= 0) return -1;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, recorded.pid, 0));
  if (pidfd < 0) return -1;
  char state = 0;
  unsigned long long start = 0;
  // A zombie has ended; only its parent's wait is missing.
  bool same = processStat(recorded.pid, &state, &start) && state != 'Z' && state != 'X';
  if (same && recorded.start != 0) {
    same = start == recorded.start;
  } else if (same) {
    // A pid file of an older stand-in, without the start time: the process
    // must at least run the service's program.
    const auto argv = splitCommandLine(text::Utf16ToUtf8(config.imagePath));
    std::error_code ec;
    same = !argv.empty() && std::filesystem::equivalent("/proc/" + std::to_string(recorded.pid) + "/exe", argv[0], ec);
  }
  if (!same) {
    close(pidfd);
    return -1;
  }
  if (pidOut != nullptr) *pidOut = recorded.pid;
  return pidfd;
}

// Waits for the process of a pidfd to end; false when it still runs.
bool waitForExit(int pidfd, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd ended{pidfd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int rc = poll(&ended, 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

bool isRunning(const std::u16string& name, const ServiceConfig& config) {
  if (hasProgram(config)) {
    const int pidfd = openServiceProcess(name, config);
    if (pidfd < 0) return false;
    close(pidfd);
    return true;
  }
  std::error_code ec;
  return std::filesystem::exists(stateFile(name, ".running"), ec) && builtinDriverUsable(name);
}

void removeService(const std::u16string& name) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyPath(name).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath(name).c_str());
  std::error_code ec;
  std::filesystem::remove(stateFile(name, ".pid"), ec);
  std::filesystem::remove(stateFile(name, ".running"), ec);
}

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// What a service process is started with, all made before the fork: the
// child of a threaded process may only make async-signal-safe calls.
// Where a service's output goes: the log file, open for appending, and its
// folder with the names of the log and of the one it is moved to when full.
struct LogTarget {
  int fd = -1;
  int folder = -1;
  std::string name, previous;
};

struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::optional<Account> account;
  LogTarget log;
};

// Sets NAME=value in `env`, replacing an earlier value of the same name.
void putVariable(std::vector<std::string>* env, const std::string& entry) {
  const auto equals = entry.find('=');
  if (equals == 0 || equals == std::string::npos) return;
  const std::string prefix = entry.substr(0, equals + 1);
  for (auto& existing : *env) {
    if (existing.rfind(prefix, 0) == 0) {
      existing = entry;
      return;
    }
  }
  env->push_back(entry);
}

std::vector<std::string> serviceEnvironment(const ServiceConfig& config, const std::optional<Account>& account) {
  std::vector<std::string> env;
  if (account) {
    putVariable(&env, "HOME=" + account->home);
    putVariable(&env, "USER=" + account->name);
    putVariable(&env, "LOGNAME=" + account->name);
    putVariable(&env, "SHELL=" + account->shell);
    putVariable(&env, "PATH=/usr/local/bin:/usr/bin:/bin");
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) putVariable(&env, *e);
  }
  for (const auto& entry : config.environment) putVariable(&env, text::Utf16ToUtf8(entry));
  std::error_code ec;
  putVariable(&env, "LOCKVANE_MACHINE=" + std::filesystem::absolute(machine::FolderPath(), ec).string());
  return env;
}

// Every descriptor from 3 up is closed by the exec.
void closeOnExecFromThree() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

constexpr int32_t kLogonFailed = -1;

// What the starting processes report on their pipe: the service's pid from
// the first, a failure from the service's own process before its program
// runs. Each report is one write of a pair, whole in a pipe; the two come in
// either order, as the processes get the processor.
enum : int32_t { kReportPid = 1, kReportFailure = 2 };

// The logger, a child of the starting process that never returns: copies
// the service's output into its log until the service and its children
// close their end. Control characters other than tab and line end become
// '?', so the log is safe to show on a terminal; a log that reaches
// kServiceLogMaxBytes is moved aside (replacing the older one) and started
// afresh. System calls only: the forked child of a threaded process may
// make no other.
[[noreturn]] void runLogger(int input, const LogTarget& log) {
  // Nothing of the starting process stays open here but the pipe, the log
  // and its folder.
  dup2(input, 0);
  dup2(log.fd, 1);
  dup2(log.folder, 2);
  close_range(3, ~0U, 0);
  struct stat st {};
  off_t size = fstat(1, &st) == 0 ? st.st_size : 0;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buffer[i]);
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) buffer[i] = '?';
    }
    if (size + n > kServiceLogMaxBytes) {
      if (renameat(2, log.name.c_str(), 2, log.previous.c_str()) == 0) {
        const int fresh = openat(2, log.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW, 0600);
        if (fresh >= 0) {
          dup2(fresh, 1);
          close(fresh);
        }
      } else {
        [[maybe_unused]] const int cut = ftruncate(1, 0);
      }
      size = 0;
    }
    if (writeAll(1, buffer, static_cast<size_t>(n))) size += n;
  }
  _exit(0);
}

// Starts the program detached from the caller (so it outlives it and is never
// left a zombie). Returns its pid, or 0 with the errno of the failed exec
// (kLogonFailed when the account could not be taken).
pid_t spawnDetached(const Launch& launch, int* error) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    *error = errno;
    return 0;
  }
  std::vector<char*> argv;
  for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The service writes into a pipe; a logger on root's side moves what
  // comes out into the log, through its size cap.
  int output[2] = {-1, -1};
  if (launch.log.fd >= 0 && pipe2(output, O_CLOEXEC) != 0) {
    *error = errno;
    close(status[0]);
    close(status[1]);
    return 0;
  }
  auto closeOutput = [&] {
    if (output[0] >= 0) close(output[0]);
    if (output[1] >= 0) close(output[1]);
  };

  pid_t first = fork();
  if (first < 0) {
    *error = errno;
    close(status[0]);
    close(status[1]);
    closeOutput();
    return 0;
  }
  if (first == 0) {
    close(status[0]);
    setsid();
    if (output[0] >= 0) {
      const pid_t logger = fork();
      if (logger < 0) _exit(1);
      if (logger == 0) runLogger(output[0], launch.log);
      close(output[0]);
    }
    pid_t child = fork();
    if (child < 0) _exit(1);
    if (child > 0) {
      const int32_t report[2] = {kReportPid, child};
      writeAll(status[1], report, sizeof report);
      _exit(0);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0);
    const int out = output[1] >= 0 ? output[1] : devnull;
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    closeOnExecFromThree();
    if (launch.account) {
      const Account& a = *launch.account;
      if (setgroups(a.groups.size(), a.groups.data()) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0 ||
          (a.uid != 0 && setuid(0) == 0)) {
        const int32_t report[2] = {kReportFailure, kLogonFailed};
        writeAll(status[1], report, sizeof report);
        _exit(126);
      }
      if (chdir(a.home.c_str()) != 0 && chdir("/") != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    const int32_t report[2] = {kReportFailure, errno};
    writeAll(status[1], report, sizeof report);
    _exit(127);
  }
  close(status[1]);
  closeOutput();
  int32_t reports[4] = {};
  size_t got = 0;
  while (got < sizeof reports) {
    ssize_t r = read(status[0], reinterpret_cast<char*>(reports) + got, sizeof reports - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(status[0]);
  int ignored;
  while (waitpid(first, &ignored, 0) < 0 && errno == EINTR) {
  }
  pid_t pid = 0;
  bool failed = false;
  for (size_t i = 0; i + 1 < got / sizeof(int32_t); i += 2) {
    if (reports[i] == kReportPid) pid = reports[i + 1];
    if (reports[i] == kReportFailure) {
      failed = true;
      *error = reports[i + 1];
    }
  }
  if (failed) return 0;
  if (pid <= 0) {
    *error = EAGAIN;
    return 0;
  }
  return pid;
}

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

SC_HANDLE__* asService(SC_HANDLE h) { return h != nullptr && !h->isManager ? h : nullptr; }

}  // namespace

void SetStopTimeoutMs(DWORD ms) { g_stopTimeoutMs = ms; }

bool ServiceAccount(const char16_t* serviceName, std::string* account) {
  if (serviceName == nullptr || account == nullptr) return false;
  ServiceConfig config;
  if (loadConfig(serviceName, &config) != ERROR_SUCCESS || config.deletePending) return false;
  return accountOfStartName(config.startName, account);
}

}  // namespace lockvane::services

using namespace lockvane::services;

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR, DWORD desiredAccess) {
  if (machineName != nullptr && *machineName != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((desiredAccess & ~(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE)) != 0 && !isRoot()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new SC_HANDLE__{true, desiredAccess, {}, nullptr};
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  if (manager == nullptr || !manager->isManager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (serviceName == nullptr || *serviceName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ServiceConfig config;
  DWORD rc = loadConfig(serviceName, &config);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return nullptr;
  }
  if ((desiredAccess & ~(SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS)) != 0 && !isRoot()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new SC_HANDLE__{false, desiredAccess, serviceName, nullptr};
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR,
                         LPDWORD, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR) {
  if (manager == nullptr || !manager->isManager) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((manager->access & SC_MANAGER_CREATE_SERVICE) == 0 || !isRoot()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (serviceName == nullptr || *serviceName == 0 || binaryPathName == nullptr || *binaryPathName == 0 ||
      lockvane::text::U16Length(serviceName, 257) > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name(serviceName);
  if (name.find(u'\\') != std::u16string::npos || name.find(u'/') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::u16string startName = serviceStartName != nullptr ? serviceStartName : u"";
  std::string user;
  Account account;
  if (!accountOfStartName(startName, &user) || (!user.empty() && !lookUpAccount(user, &account))) {
    SetLastError(ERROR_INVALID_SERVICE_ACCOUNT);
    return nullptr;
  }
  if (startName.empty() && (serviceType & SERVICE_WIN32_OWN_PROCESS) != 0) startName = u"LocalSystem";
  ServiceConfig existing;
  if (loadConfig(name, &existing) == ERROR_SUCCESS) {
    SetLastError(existing.deletePending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  bool ok = setDword(key, u"Type", serviceType) && setDword(key, u"Start", startType) &&
            setDword(key, u"ErrorControl", errorControl) &&
            setString(key, u"ImagePath", REG_EXPAND_SZ, binaryPathName) &&
            setString(key, u"DisplayName", REG_SZ, displayName != nullptr ? displayName : serviceName) &&
            (startName.empty() || setString(key, u"ObjectName", REG_SZ, startName));
  RegCloseKey(key);
  if (!ok) {
    removeService(name);
    SetLastError(ERROR_CANTWRITE);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return new SC_HANDLE__{false, desiredAccess, name, nullptr};
}

BOOL StartServiceW(SC_HANDLE handle, DWORD, LPCWSTR*) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (!isRoot()) return fail(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  DWORD rc = loadConfig(service->name, &config);
  if (rc != ERROR_SUCCESS) return fail(rc);
  if (config.deletePending) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (isRunning(service->name, config)) return fail(ERROR_SERVICE_ALREADY_RUNNING);

  if (hasProgram(config)) {
    Launch launch;
    std::string user;
    if (!accountOfStartName(config.startName, &user)) return fail(ERROR_SERVICE_LOGON_FAILED);
    if (!user.empty()) {
      Account account;
      if (!lookUpAccount(user, &account)) return fail(ERROR_SERVICE_LOGON_FAILED);
      launch.account = account;
    }
    launch.argv = splitCommandLine(lockvane::text::Utf16ToUtf8(config.imagePath));
    // A program another account could replace is never run as root; the
    // service's log says why and what to do.
    std::string why;
    if (user.empty() && (launch.argv.empty() || !lockvane::services::RootMayRun(launch.argv[0], &why))) {
      const auto logPath = stateFile(service->name, ".log");
      const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (log >= 0) {
        const std::string line = "not started as root: " + why + "\n";
        [[maybe_unused]] const auto written = write(log, line.data(), line.size());
        close(log);
      }
      return fail(ERROR_ACCESS_DENIED);
    }
    launch.environment = serviceEnvironment(config, launch.account);
    const auto logPath = stateFile(service->name, ".log");
    launch.log.name = logPath.filename().string();
    launch.log.previous = launch.log.name + ".1";
    launch.log.folder = open(logPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    launch.log.fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (launch.log.fd < 0 || launch.log.folder < 0) {
      if (launch.log.fd >= 0) close(launch.log.fd);
      if (launch.log.folder >= 0) close(launch.log.folder);
      launch.log = LogTarget{};
    }
    int error = 0;
    pid_t pid = spawnDetached(launch, &error);
    if (launch.log.fd >= 0) close(launch.log.fd);
    if (launch.log.folder >= 0) close(launch.log.folder);
    if (pid == 0) return fail(error == kLogonFailed ? ERROR_SERVICE_LOGON_FAILED : Win32ErrorFromErrno(error));
    writePidFile(service->name, pid);
  } else {
    if ((config.type & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER)) == 0) return fail(ERROR_FILE_NOT_FOUND);
    if (!builtinDriverUsable(service->name)) return fail(ERROR_FILE_NOT_FOUND);
    std::ofstream(stateFile(service->name, ".running"), std::ios::trunc) << "1\n";
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS* status) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (status == nullptr) return fail(ERROR_INVALID_PARAMETER);
  ServiceConfig config;
  DWORD rc = loadConfig(service->name, &config);
  if (rc != ERROR_SUCCESS) return fail(rc);
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = config.type;
  bool running = isRunning(service->name, config);
  status->dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
  status->dwControlsAccepted = running ? SERVICE_ACCEPT_STOP : 0;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE handle, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (infoLevel != SC_STATUS_PROCESS_INFO || bytesNeeded == nullptr) return fail(ERROR_INVALID_PARAMETER);
  *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (buffer == nullptr || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) return fail(ERROR_INSUFFICIENT_BUFFER);
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(handle, &status)) return FALSE;
  ServiceConfig config;
  if (DWORD rc = loadConfig(service->name, &config); rc != ERROR_SUCCESS) return fail(rc);
  SERVICE_STATUS_PROCESS out{};
  out.dwServiceType = status.dwServiceType;
  out.dwCurrentState = status.dwCurrentState;
  out.dwControlsAccepted = status.dwControlsAccepted;
  if (status.dwCurrentState == SERVICE_RUNNING && hasProgram(config)) {
    pid_t pid = 0;
    const int pidfd = openServiceProcess(service->name, config, &pid);
    if (pidfd >= 0) {
      out.dwProcessId = static_cast<DWORD>(pid);
      close(pidfd);
    }
  }
  std::memcpy(buffer, &out, sizeof out);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS* status) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (control == SERVICE_CONTROL_INTERROGATE) return QueryServiceStatus(handle, status);
  if (control != SERVICE_CONTROL_STOP) return fail(ERROR_INVALID_PARAMETER);
  if (!isRoot()) return fail(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  DWORD rc = loadConfig(service->name, &config);
  if (rc != ERROR_SUCCESS) return fail(rc);
  if (!isRunning(service->name, config)) return fail(ERROR_SERVICE_NOT_ACTIVE);

  std::error_code ec;
  if (hasProgram(config)) {
    // Signalled through its pidfd: never a process that took over its pid.
    const int pidfd = openServiceProcess(service->name, config);
    if (pidfd >= 0) {
      syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
      // A service that ignores the request is ended all the same: a stop
      // never leaves it running, nor the services stopped after it.
      bool ended = waitForExit(pidfd, g_stopTimeoutMs.load());
      if (!ended) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ended = waitForExit(pidfd, 5000);
      }
      close(pidfd);
      if (!ended) return fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    }
    std::filesystem::remove(stateFile(service->name, ".pid"), ec);
  } else {
    std::filesystem::remove(stateFile(service->name, ".running"), ec);
  }
  if (config.deletePending) removeService(service->name);
  if (status != nullptr) {
    std::memset(status, 0, sizeof *status);
    status->dwServiceType = config.type;
    status->dwCurrentState = SERVICE_STOPPED;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE handle) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (!isRoot()) return fail(ERROR_ACCESS_DENIED);
  ServiceConfig config;
  DWORD rc = loadConfig(service->name, &config);
  if (rc != ERROR_SUCCESS) return fail(rc);
  if (config.deletePending) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (isRunning(service->name, config)) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath(service->name).c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
      setDword(key, u"DeleteFlag", 1);
      RegCloseKey(key);
    }
  } else {
    removeService(service->name);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD NotifyServiceStatusChangeW(SC_HANDLE handle, DWORD notifyMask, SERVICE_NOTIFYW* notify) {
  SC_HANDLE__* service = asService(handle);
  if (service == nullptr) return ERROR_INVALID_HANDLE;
  if (notify == nullptr || notify->pfnNotifyCallback == nullptr || (notifyMask & SERVICE_NOTIFY_STOPPED) == 0)
    return ERROR_INVALID_PARAMETER;
  if (service->watch && !service->watch->done.load()) return ERROR_ALREADY_REGISTERED;
  service->watch.reset();
  ServiceConfig config;
  if (DWORD rc = loadConfig(service->name, &config); rc != ERROR_SUCCESS) return rc;
  if (!hasProgram(config)) return ERROR_NOT_SUPPORTED;
  auto watch = std::make_shared<StopWatch>();
  if (pipe2(watch->wake, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  // -1 when it does not run: the notice goes at once.
  const int process = openServiceProcess(service->name, config);
  const DWORD type = config.type;
  std::thread([watch, process, type, notify] {
    pollfd waits[2] = {{watch->wake[0], POLLIN, 0}, {process, POLLIN, 0}};
    while (process >= 0 && poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (process >= 0) close(process);
    std::lock_guard<std::recursive_mutex> guard(watch->lock);
    watch->done = true;
    if (watch->cancelled) return;
    notify->dwNotificationStatus = ERROR_SUCCESS;
    notify->ServiceStatus = SERVICE_STATUS_PROCESS{};
    notify->ServiceStatus.dwServiceType = type;
    notify->ServiceStatus.dwCurrentState = SERVICE_STOPPED;
    notify->dwNotificationTriggered = SERVICE_NOTIFY_STOPPED;
    notify->pfnNotifyCallback(notify);
  }).detach();
  service->watch = std::move(watch);
  return ERROR_SUCCESS;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (handle->watch) handle->watch->cancel();
  delete handle;
  return TRUE;
}
