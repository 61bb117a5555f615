#include "advtool/logic/tool_paths.h"

#include <filesystem>

#include "advtool/logic/tool_startup.h"
#include "core/system/volume_services.h"

namespace lockvane::advtool {
namespace {

std::filesystem::path hostOf(const std::u16string& path) {
  std::string host;
  if (path.empty() || !core::ToHostPath(path, &host) || host.empty() || host.front() != '/') return {};
  return std::filesystem::path(host).lexically_normal();
}

// Whether `inner` lies in `folder` (both already in normal form).
bool inside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  if (folder.empty() || inner.empty()) return false;
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == inner.end() || *f != *i) return false;
  }
  return true;
}

}  // namespace

bool ScreenAccount(asuser::Account* account) {
  // The console user draws the windows; on a machine whose only user is
  // root (its desktop in an account of its own) the person there is root.
  if (asuser::ConsoleAccount(account) && account->uid != 0) return true;
  *account = asuser::ProgramAccount();
  return true;
}

bool AccountForPath(const std::u16string& path, asuser::Account* account) {
  const std::filesystem::path host = hostOf(path);
  const std::u16string tool = ToolFolder();
  for (int which : {0, 1}) {
    if (!host.empty() && inside(host, hostOf(GetDefaultFolder(which, tool)))) {
      *account = asuser::ProgramAccount();
      return true;
    }
  }
  return ScreenAccount(account);
}

bool PathSeen(const std::u16string& path, asuser::Entry* entry) {
  asuser::Account account;
  const std::filesystem::path host = hostOf(path);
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
