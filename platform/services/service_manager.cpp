#include "platform/services/service_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/machine_folder.h"
#include "platform/registry/registry.h"
#include "platform/text/utf16.h"

struct SC_HANDLE__ {
  bool isManager;
  DWORD access;
  std::u16string name;  // service handles only
};

namespace lockvane::services {
namespace {

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
std::atomic<DWORD> g_stopTimeoutMs{20000};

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

pid_t readPid(const std::u16string& name) {
  std::ifstream in(stateFile(name, ".pid"));
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

bool processAlive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // A zombie has ended; only its parent's wait is missing.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() || all[close + 2] != 'Z';
}

bool isRunning(const std::u16string& name, const ServiceConfig& config) {
  if (hasProgram(config)) return processAlive(readPid(name));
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
struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  std::optional<Account> account;
  int output = -1;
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

  pid_t first = fork();
  if (first < 0) {
    *error = errno;
    close(status[0]);
    close(status[1]);
    return 0;
  }
  if (first == 0) {
    close(status[0]);
    setsid();
    pid_t child = fork();
    if (child < 0) _exit(1);
    if (child > 0) {
      int32_t pid = child;
      writeAll(status[1], &pid, sizeof pid);
      _exit(0);
    }
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0);
    const int output = launch.output >= 0 ? launch.output : devnull;
    if (output >= 0) {
      dup2(output, 1);
      dup2(output, 2);
    }
    closeOnExecFromThree();
    if (launch.account) {
      const Account& a = *launch.account;
      if (setgroups(a.groups.size(), a.groups.data()) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0 ||
          (a.uid != 0 && setuid(0) == 0)) {
        int32_t err = kLogonFailed;
        writeAll(status[1], &err, sizeof err);
        _exit(126);
      }
      if (chdir(a.home.c_str()) != 0 && chdir("/") != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    int32_t err = errno;
    writeAll(status[1], &err, sizeof err);
    _exit(127);
  }
  close(status[1]);
  int32_t values[2] = {0, 0};
  size_t got = 0;
  while (got < sizeof values) {
    ssize_t r = read(status[0], reinterpret_cast<char*>(values) + got, sizeof values - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(status[0]);
  int ignored;
  while (waitpid(first, &ignored, 0) < 0 && errno == EINTR) {
  }
  if (got < sizeof(int32_t)) {
    *error = EAGAIN;
    return 0;
  }
  if (got == sizeof values) {
    *error = values[1];
    return 0;
  }
  return values[0];
}

bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

SC_HANDLE__* asService(SC_HANDLE h) { return h != nullptr && !h->isManager ? h : nullptr; }

}  // namespace

void SetStopTimeoutMs(DWORD ms) { g_stopTimeoutMs = ms; }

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
  return new SC_HANDLE__{true, desiredAccess, {}};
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
  return new SC_HANDLE__{false, desiredAccess, serviceName};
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
  return new SC_HANDLE__{false, desiredAccess, name};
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
    launch.environment = serviceEnvironment(config, launch.account);
    launch.output = open(stateFile(service->name, ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int error = 0;
    pid_t pid = spawnDetached(launch, &error);
    if (launch.output >= 0) close(launch.output);
    if (pid == 0) return fail(error == kLogonFailed ? ERROR_SERVICE_LOGON_FAILED : Win32ErrorFromErrno(error));
    std::ofstream(stateFile(service->name, ".pid"), std::ios::trunc) << pid << '\n';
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
  if (status.dwCurrentState == SERVICE_RUNNING && hasProgram(config))
    out.dwProcessId = static_cast<DWORD>(readPid(service->name));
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
    pid_t pid = readPid(service->name);
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_stopTimeoutMs.load());
    while (processAlive(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (processAlive(pid)) return fail(ERROR_SERVICE_REQUEST_TIMEOUT);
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

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  delete handle;
  return TRUE;
}
