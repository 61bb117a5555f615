#pragma once
// The services the rescue page needs on a machine without the product: the
// virtual-disk driver (installed from its .inf) and LV4AdvService. The tool
// installs them when the rescue page first opens and removes on Exit only
// what it installed itself.
#include <string>

#include "platform/services/service_manager.h"

struct HWND__;
using HWND = HWND__*;

namespace lockvane::advtool {

constexpr const char16_t* DRIVER_SERVICE_NAME = u"QMVirtualDisk";
constexpr const char16_t* ADV_SERVICE_NAME = u"LV4AdvService";

// Each shows its failure in an error box and returns 1 on success, else 0.
int StartServiceByName(const char16_t* name);
// Stops and deletes; a service that is already stopped is deleted all the
// same (without a message).
int DeleteServiceByName(const char16_t* name);
// Creates an own-process, demand-start service of LocalSystem. A program
// that root does not own alone (it or a folder above it writable by
// others) is refused with ERROR_ACCESS_DENIED.
int CreateServiceByName(const char16_t* programPath, const char16_t* name);
// No message on failure.
bool QueryServiceByName(const char16_t* name, SERVICE_STATUS* status);

// Restarts the machine so that an installation takes effect: only when the
// shutdown privilege could be enabled (the last error then reads 0), with
// the reason "planned, software, installation". false when not restarted.
bool RebootForInstallation();

// "InstallPath" under HKCU "SOFTWARE\Quelmar\Lockvane4": 0 and the text
// (up to its first NUL or the end of the stored data), or the registry error.
LONG ReadInstallPath(std::u16string* path);

// The paths in the tool's folder (host path with its trailing separator).
struct InstallPaths {
  std::u16string driverInf;
  std::u16string servicePath;
};
InstallPaths InstallPathsIn(const std::u16string& toolFolder);

class ServiceInstaller {
 public:
  explicit ServiceInstaller(InstallPaths paths) : m_paths(std::move(paths)) {}

  // Installs what is missing and starts what is not running.
  void InstallForRescue(HWND window);
  // Exit: removes what this run installed.
  void RemoveInstalled(HWND window);

  bool driverInstalled() const { return m_driverInstalled; }
  bool serviceInstalled() const { return m_serviceInstalled; }

 private:
  InstallPaths m_paths;
  bool m_driverInstalled = false;
  bool m_serviceInstalled = false;
};

}  // namespace lockvane::advtool
