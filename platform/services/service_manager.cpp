#include "platform/services/service_manager.h"

#include <fcntl.h>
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

struct ServiceConfig {
  DWORD type = 0;
  std::u16string imagePath;
  bool deletePending = false;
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

// Starts the program detached from the caller (so it outlives it and is never
// left a zombie). Returns its pid, or 0 with the errno of the failed exec.
pid_t spawnDetached(const std::vector<std::string>& args, int* error) {
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    *error = errno;
    return 0;
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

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
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execv(argv[0], argv.data());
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
                         LPDWORD, LPCWSTR, LPCWSTR, LPCWSTR) {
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
            setString(key, u"DisplayName", REG_SZ, displayName != nullptr ? displayName : serviceName);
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
    int error = 0;
    pid_t pid = spawnDetached(splitCommandLine(lockvane::text::Utf16ToUtf8(config.imagePath)), &error);
    if (pid == 0) return fail(Win32ErrorFromErrno(error));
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
