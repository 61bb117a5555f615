#include "platform/desktop/desktop_account.h"

#include <pwd.h>

#include <string>
#include <vector>

#include "platform/services/service_manager.h"

namespace lockvane::desktop {

namespace {

uid_t uidOf(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return static_cast<uid_t>(-1);
  return found->pw_uid;
}

}  // namespace

uid_t DesktopUid(const char16_t* service) {
  // Not whoever is logged on: someone at a terminal of a machine whose only
  // user is root is no more the desktop than anyone else.
  std::string account;
  if (!services::ServiceAccount(service, &account) || account.empty()) return static_cast<uid_t>(-1);
  const uid_t uid = uidOf(account);
  return uid == 0 ? static_cast<uid_t>(-1) : uid;
}

void StartDesktopService(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS | SERVICE_START);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING) StartServiceW(service, 0, nullptr);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

}  // namespace lockvane::desktop
