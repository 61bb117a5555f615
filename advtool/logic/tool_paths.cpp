#include "advtool/logic/tool_paths.h"

#include <filesystem>

#include "advtool/logic/tool_startup.h"
#include "core/system/volume_services.h"

namespace lockvane::advtool {

bool ScreenAccount(asuser::Account* account) {
  // The console user draws the windows; on a machine whose only user is
  // root (its desktop in an account of its own) the person there is root.
  if (asuser::ConsoleAccount(account) && account->uid != 0) return true;
  *account = asuser::ProgramAccount();
  return true;
}

bool AccountForPath(const std::u16string& path, asuser::Account* account) {
  const std::u16string tool = ToolFolder();
  for (int which : {0, 1}) {
    if (core::PathInFolder(path, GetDefaultFolder(which, tool))) {
      *account = asuser::ProgramAccount();
      return true;
    }
  }
  return ScreenAccount(account);
}

bool PathSeen(const std::u16string& path, asuser::Entry* entry) {
  asuser::Account account;
  const std::filesystem::path host = core::NormalHostPath(path);
  asuser::Entry seen;
  if (host.empty() || !AccountForPath(path, &account) ||
      asuser::Inspect(account, host.string(), &seen) != asuser::Result::kOk)
    return false;
  if (entry != nullptr) *entry = seen;
  return true;
}

DWORD ReadToolBackupFile(const std::u16string& path, BackupRecord* record) {
  asuser::Account account;
  if (!AccountForPath(path, &account)) return ERROR_ACCESS_DENIED;
  return ReadBackupFileAs(account, path.c_str(), record);
}

}  // namespace lockvane::advtool
