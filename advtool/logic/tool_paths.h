#pragma once
// Paths that come from the tool's windows (typed or picked) are the
// person's at the screen: the tool runs as root, so it opens, lists and
// writes them with the rights of the account that draws its windows, never
// its own. Only the tool's own Data and Backup folders are root's and used
// with the tool's rights.
#include <string>

#include "core/records/backup_file.h"
#include "platform/asuser/as_user.h"
#include "platform/win32/errors.h"

namespace lockvane::advtool {

// The account of the person at the tool's windows: the console user, or
// root's own on a machine whose only user is root.
bool ScreenAccount(asuser::Account* account);

// The account `path` is used with: the tool's own for a path inside its Data
// or Backup folder, else the screen's.
bool AccountForPath(const std::u16string& path, asuser::Account* account);

// What is at `path` as its account sees it; false when there is nothing
// there that account may see (a file of root's reads as missing).
bool PathSeen(const std::u16string& path, asuser::Entry* entry = nullptr);

// ReadBackupFile with the path's account.
DWORD ReadToolBackupFile(const std::u16string& path, BackupRecord* record);

}  // namespace lockvane::advtool
