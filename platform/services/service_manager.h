#pragma once
// Win32-shaped service control manager. Services are kept under the machine
// hive's "SYSTEM\CurrentControlSet\Services\<name>" as Windows keeps them.
// A service whose image path names a program on this machine runs as a
// detached process with a pid file in the machine folder; a driver service
// with no program behind it (the Dokan driver, whose work the kernel's FUSE
// does here) is "running" once started while its device can be used.
//
// A service process is tracked by its pid and start time and signalled
// through a pidfd, so a pid that another process took over is never
// signalled; a stop ends with SIGKILL a service that ignores SIGTERM. Its
// output goes through a pipe to a logger on root's side that writes
// "<machine>/services/<name>.log" (control characters shown as '?', moved
// to "<name>.log.1" when it reaches 1 MiB). It
// sees the machine folder as LOCKVANE_MACHINE (so a service started for a
// scratch machine serves that machine) and gets the values of its key's
// "Environment" (REG_MULTI_SZ, one "NAME=value" each) as Windows gives them.
// The start name, kept as "ObjectName", picks its account: "LocalSystem"
// (root; also when none is given) or a local account, "name" or ".\name".
// A service of an account runs with that account's uid, groups and home
// folder and a fresh environment (HOME, USER, LOGNAME, SHELL, PATH), never
// the caller's. No descriptor of the caller reaches any service.
//
// Failures set the thread's last error with the Win32 number:
// ERROR_ACCESS_DENIED (creating, starting, stopping or deleting without
// root; the account may not run the program), ERROR_SERVICE_DOES_NOT_EXIST,
// ERROR_SERVICE_EXISTS, ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_NOT_ACTIVE,
// ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND
// (the program cannot be started), ERROR_SERVICE_REQUEST_TIMEOUT,
// ERROR_INVALID_SERVICE_ACCOUNT (creating with an account that does not
// exist), ERROR_SERVICE_LOGON_FAILED (starting when the account is gone or
// cannot be taken).
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x02;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;

constexpr DWORD SERVICE_ACCEPT_STOP = 1;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

constexpr DWORD SC_STATUS_PROCESS_INFO = 0;

struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
};

constexpr DWORD SERVICE_NOTIFY_STATUS_CHANGE = 2;
constexpr DWORD SERVICE_NOTIFY_STOPPED = 0x1;

using PFN_SC_NOTIFY_CALLBACK = void (*)(void* parameter);

struct SERVICE_NOTIFYW {
  DWORD dwVersion;  // SERVICE_NOTIFY_STATUS_CHANGE
  PFN_SC_NOTIFY_CALLBACK pfnNotifyCallback;
  void* pContext;
  DWORD dwNotificationStatus;
  SERVICE_STATUS_PROCESS ServiceStatus;
  DWORD dwNotificationTriggered;
  LPWSTR pszServiceNames;
};

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
// The binary path is a command line: a program path (quoted when it holds
// blanks) and its arguments.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                         LPCWSTR password);
BOOL StartServiceW(SC_HANDLE service, DWORD numArgs, LPCWSTR* args);
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// SC_STATUS_PROCESS_INFO into a SERVICE_STATUS_PROCESS: the status and the
// pid of a running program service (0 for a driver without one).
BOOL QueryServiceStatusEx(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize, LPDWORD bytesNeeded);
// Asks once to be told when the service stops (SERVICE_NOTIFY_STOPPED): when
// its process ends, or at once when it does not run, the buffer's status is
// filled and its callback called with the buffer. Windows queues the
// callback to the thread that asked; here it runs on a thread of the
// manager's, so it should only hand the news on. One notice may wait per
// handle (ERROR_ALREADY_REGISTERED), and a new one may be asked for from
// the callback; closing the handle drops one still waiting and waits for a
// callback under way on another thread. A service
// with no program behind it gives ERROR_NOT_SUPPORTED. Returns the error.
DWORD NotifyServiceStatusChangeW(SC_HANDLE service, DWORD notifyMask, SERVICE_NOTIFYW* notify);
// A stopped service is removed at once; a running one when it stops.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

namespace lockvane::services {

// How long a stop waits for the process before it gives up (tests shorten it).
void SetStopTimeoutMs(DWORD ms);

// The local account a registered service runs in: its name, empty for
// LocalSystem (root). False when no such service is registered or its start
// name is no local account's.
bool ServiceAccount(const char16_t* serviceName, std::string* account);

}  // namespace lockvane::services
