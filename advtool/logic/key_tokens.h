#pragma once
// The key-side work of the restore and format pages: listing the attached
// keys of one kind, writing a backup's token onto a blank key, and turning a
// key back into a blank one with a new master key.
#include "core/records/backup_record.h"
#include "platform/pendlink/pendlink.h"
#include "platform/win32/types.h"

namespace lockvane::advtool {

constexpr int LIST_KEYS_WITH_PASSWORD = 0;
constexpr int LIST_BLANK_KEYS = 1;

// The attached keys whose token identity is the SHA-1 of their serial and
// that have a password (flag 0) or none (flag 1); at most `capacity` drive
// indexes. When some were found *context is an open context the caller
// frees with FreeKeyListContext; otherwise it is null.
int ListFactoryKeys(PendlinkContext** context, DWORD* indexes, DWORD capacity, int flag);
void FreeKeyListContext(PendlinkContext* context);

// The key's serial as the key reports it.
std::string KeySerial(PendlinkContext* context);

// Writes the backup's identity, hint, serial and wrapped master key, with the
// password the backup opens with, into the selected key's token, in sector 0
// and its copy in sector 1. 1 when sector 0 holds the restored token
// afterwards (read back: so also when only the copy failed), else 0;
// nothing is written unless sector 0 holds a token.
int WriteRestoredToken(PendlinkContext* context, const BackupRecord& backup, const char* password);

// Rewrites the selected key's token as a blank one: tag "QMLV4_TK", no
// password, hint or carried data, and a new master key from the system's
// generator wrapped under the default password; sector 1 gets the same, so
// nothing of the old password or key stays on the key. 1 when sector 0
// holds the blank token afterwards, as WriteRestoredToken.
int FormatKeyToken(PendlinkContext* context);

// The tag in sector 0 of the selected key: 4 current, 3 older generation,
// 0 none (or unreadable).
int TokenGeneration(PendlinkContext* context);

}  // namespace lockvane::advtool
