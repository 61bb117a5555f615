/*
 * Starts or installs the Windows driver service "DokanDriver" through the service control manager,
 * and shows most failures in an error message box. Each function opens the manager, then opens or
 * creates the service, and closes every handle it obtained before returning 1 or 0.
 */
#include "core/cloud/dokan_service.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/services/service_manager.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"

namespace {

constexpr char16_t kDokanServiceName[] = u"DokanDriver";
constexpr size_t kMessageChars = 256;

// The texts are fixed English, not string-table entries.
void showError(const char* format, ...) {
  // vsnprintf cuts any message longer than 255 characters and always terminates it.
  char text[kMessageChars];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  MessageBoxW(nullptr, lockvane::text::Utf8ToUtf16(text).c_str(), u"Error", MB_ICONERROR);
}

}  // namespace

int StartDokanService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) {
    showError("Service manager failed to open. (%d)", static_cast<int>(GetLastError()));
    return 0;
  }
  SC_HANDLE service = OpenServiceW(manager, kDokanServiceName, SERVICE_ALL_ACCESS);
  // A missing service gives 0 without a message, so the caller can create it with
  // CreateDokanService instead.
  if (service == nullptr) {
    CloseServiceHandle(manager);
    return 0;
  }
  int started = 1;
  if (!StartServiceW(service, 0, nullptr)) {
    showError("\"%s\" service failed to start. (%d)", "DokanDriver", static_cast<int>(GetLastError()));
    started = 0;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return started;
}

int CreateDokanService(const WCHAR* driverPath) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) {
    showError("Failed to open service manager. (%d)", static_cast<int>(GetLastError()));
    return 0;
  }
  // Registers a file-system driver that starts automatically and ignores boot errors, with
  // driverPath as its image. An existing service makes this fail.
  SC_HANDLE service = CreateServiceW(manager, kDokanServiceName, kDokanServiceName, 0, SERVICE_FILE_SYSTEM_DRIVER,
                                     SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, driverPath, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  if (service == nullptr) {
    showError("\"%s\" service failed to Create. (%d)", "DokanDriver", static_cast<int>(GetLastError()));
    CloseServiceHandle(manager);
    return 0;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 1;
}
