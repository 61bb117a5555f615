/*
 * Wraps the Windows service control manager so services can be started, stopped and deleted,
 * created and queried by name. Each call opens its own manager handle, and ScHandle closes it on
 * every return. ServiceInstaller uses these calls, plus InstallHinfSectionW for the driver's .inf,
 * to install or start the two services the rescue page needs. It records in two flags what this
 * run installed, so RemoveInstalled undoes only that. ReadInstallPath reads one string value from
 * the current user's registry.
 */
#include "advtool/logic/service_install.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/services/inf_install.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/win32/errors.h"

namespace lockvane::advtool {
namespace {

// Lets unique_ptr own service handles; a null handle is never passed to CloseServiceHandle.
struct ScCloser {
  void operator()(SC_HANDLE h) const {
    if (h != nullptr) CloseServiceHandle(h);
  }
};
using ScHandle = std::unique_ptr<SC_HANDLE__, ScCloser>;

// Formats into at most 256 characters and shows it as an error.
void showError(const char* format, const char16_t* name, DWORD error) {
  // snprintf cuts the text to 255 characters plus NUL. With a name the format must take %s then
  // %d; without one, only %d.
  char text[256];
  if (name != nullptr)
    std::snprintf(text, sizeof text, format, text::Utf16ToUtf8(name).c_str(), static_cast<int>(error));
  else
    std::snprintf(text, sizeof text, format, static_cast<int>(error));
  MessageBoxW(nullptr, text::Utf8ToUtf16(text).c_str(), u"Error", MB_ICONERROR);
}

ScHandle openManager(DWORD access, const char* failText) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (!manager) showError(failText, nullptr, GetLastError());
  return manager;
}

bool fileExists(const std::u16string& path) {
  // Opens the file for reading, so a file that exists but cannot be opened counts as missing.
  FILE* f = std::fopen(text::Utf16ToUtf8(path).c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

void runInf(HWND window, const char16_t* section, const std::u16string& inf) {
  // Builds, for example, "DefaultInstall 128 <folder>Driver/x64/QMVirtualDisk.inf".
  const std::u16string line = std::u16string(section) + u" 128 " + inf;
  InstallHinfSectionW(window, nullptr, line.c_str(), 0);
}

}  // namespace

int StartServiceByName(const char16_t* name) {
  ScHandle manager = openManager(SC_MANAGER_ALL_ACCESS, "Service manager failed to open. (%d)");
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), name, SERVICE_ALL_ACCESS));
  if (!service) return 0;
  if (!StartServiceW(service.get(), 0, nullptr)) {
    showError("\"%s\" service failed to start. (%d)", name, GetLastError());
    return 0;
  }
  return 1;
}

int DeleteServiceByName(const char16_t* name) {
  ScHandle manager = openManager(SC_MANAGER_ALL_ACCESS, "Service manager failed to open. (%d)");
  if (!manager) return 0;
  ScHandle service(OpenServiceW(manager.get(), name, SERVICE_ALL_ACCESS));
  if (!service) return 0;
  SERVICE_STATUS status{};
  // A service that is not running counts as stopped, so deletion goes ahead.
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
    showError("\"%s\" service failed to stop. (%d)", name, GetLastError());
    return 0;
  }
  if (!DeleteService(service.get())) {
    showError("\"%s\" service failed to delete. (%d)", name, GetLastError());
    return 0;
  }
  return 1;
}

int CreateServiceByName(const char16_t* programPath, const char16_t* name) {
  ScHandle manager = openManager(SC_MANAGER_CREATE_SERVICE, "Failed to open service manager. (%d)");
  if (!manager) return 0;
  const std::string program = text::Utf16ToUtf8(programPath);
  // The ownership check runs before anything is created; a refused program is reported with
  // ERROR_ACCESS_DENIED rather than a system error.
  if (!services::IsRootOwnedPath(program)) {
    showError("\"%s\" service failed to Create. (%d)", name, ERROR_ACCESS_DENIED);
    return 0;
  }
  // Quoting keeps a program path with spaces from being read as a program followed by arguments.
  const std::u16string command = u"\"" + std::u16string(programPath) + u"\"";
  ScHandle service(CreateServiceW(manager.get(), name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
  if (!service) {
    showError("\"%s\" service failed to Create. (%d)", name, GetLastError());
    return 0;
  }
  return 1;
}

// Shows no message on failure. True only when both handles open and the status query succeeds.
bool QueryServiceByName(const char16_t* name, SERVICE_STATUS* status) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  ScHandle service(OpenServiceW(manager.get(), name, 0xF003F));
  return service && QueryServiceStatus(service.get(), status);
}

// Queries twice, first for the size and then for the data. A size of 0 leaves the path empty and
// returns ERROR_SUCCESS.
LONG ReadInstallPath(std::u16string* path) {
  path->clear();
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quelmar\\Lockvane4", 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD size = 0;
  rc = RegQueryValueExW(key, u"InstallPath", nullptr, nullptr, nullptr, &size);
  if (rc == ERROR_SUCCESS && size > 0) {
    std::vector<BYTE> data(size);
    rc = RegQueryValueExW(key, u"InstallPath", nullptr, nullptr, data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      // Up to the first NUL or the end of what is stored, never beyond.
      for (DWORD i = 0; i + 1 < size; i += 2) {
        // Each pair of bytes is read little-endian: 0x43, 0x00 gives u'C'. An odd trailing byte is
        // ignored.
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == 0) break;
        path->push_back(c);
      }
    }
  }
  RegCloseKey(key);
  return rc;
}

// Nothing is inserted between the parts: "/opt/tool/" gives
// "/opt/tool/Driver/x64/QMVirtualDisk.inf".
InstallPaths InstallPathsIn(const std::u16string& toolFolder) {
  return InstallPaths{toolFolder + u"Driver/x64/QMVirtualDisk.inf", toolFolder + u"LV4AdvService"};
}

// A service that can be queried is only started if it is not running. A missing one is installed
// once per object. The flag is set whatever the installation or start returned, so a later call
// does not retry, and RemoveInstalled will try to remove it.
void ServiceInstaller::InstallForRescue(HWND window) {
  SERVICE_STATUS status{};
  if (QueryServiceByName(DRIVER_SERVICE_NAME, &status)) {
    if (status.dwCurrentState != SERVICE_RUNNING) StartServiceByName(DRIVER_SERVICE_NAME);
  } else if (!m_driverInstalled) {
    // Without a readable .inf the install step is skipped, but the start is still tried.
    if (fileExists(m_paths.driverInf)) runInf(window, u"DefaultInstall", m_paths.driverInf);
    StartServiceByName(DRIVER_SERVICE_NAME);
    m_driverInstalled = true;
  }
  if (QueryServiceByName(ADV_SERVICE_NAME, &status)) {
    if (status.dwCurrentState != SERVICE_RUNNING) StartServiceByName(ADV_SERVICE_NAME);
  } else if (!m_serviceInstalled) {
    CreateServiceByName(m_paths.servicePath.c_str(), ADV_SERVICE_NAME);
    StartServiceByName(ADV_SERVICE_NAME);
    m_serviceInstalled = true;
  }
}

// Each service is deleted before its .inf is uninstalled. The flags are cleared whatever the
// results, so a second call does nothing.
void ServiceInstaller::RemoveInstalled(HWND window) {
  if (m_driverInstalled) {
    DeleteServiceByName(DRIVER_SERVICE_NAME);
    if (fileExists(m_paths.driverInf)) runInf(window, u"DefaultUninstall", m_paths.driverInf);
    m_driverInstalled = false;
  }
  if (m_serviceInstalled) {
    DeleteServiceByName(ADV_SERVICE_NAME);
    m_serviceInstalled = false;
  }
}

// Fails unless the privilege call succeeded and left the last error at 0. EWX_FORCE closes
// applications without asking them.
bool RebootForInstallation() {
  if (!EnableShutdownPrivilege() || GetLastError() != ERROR_SUCCESS) return false;
  return ExitWindowsEx(EWX_REBOOT | EWX_FORCE,
                       SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION) != FALSE;
}

}  // namespace lockvane::advtool
