#pragma once
// Backup files (".lvb"): exactly 512 bytes, a BackupRecord sealed under
// BUILTIN_KEY_SEAL. A file is built in memory and appears whole or not at all.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records/backup_record.h"
#include "core/keys/token_info.h"
#include "platform/asuser/as_user.h"
#include "platform/clock/win32_time.h"
#include "platform/pendlink/pendlink.h"
#include "platform/win32/types.h"

constexpr std::size_t BACKUP_FILE_SIZE = 512;

// Writes (or replaces) the backup of a token. With useOwnPassword the token's
// own wrapped key is kept (the backup opens with its master password);
// otherwise the master key is wrapped anew under backupPassword (at most 32
// characters). 1 when written, else 0.
int WriteBackupFile(const char16_t* path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                    const char* backupPassword);

// Writes the backup to exactly `path`, mode 0600: created new (0 with
// ERROR_FILE_EXISTS when the name is taken) or, with `replace`, put in place
// of what is there (a link there is replaced, never followed). 1 when
// written, else 0 with the error set.
int WriteBackupFileAt(const char16_t* path, const TokenInfo& token, const char16_t* hint, BOOL useOwnPassword,
                      const char* backupPassword, bool replace);

// The same with a person's rights, for a path that person typed or picked:
// written only where they may write, never through a link, and theirs.
int WriteBackupFileAtAs(const lockvane::asuser::Account& account, const char16_t* path, const TokenInfo& token,
                        const char16_t* hint, BOOL useOwnPassword, const char* backupPassword, bool replace);

// Writes the backup of the context's current key straight from its record,
// under the key's current password. 1 when written, else 0.
int WriteBackupFileFromKey(PendlinkContext* context, const char16_t* path);
int WriteBackupFileFromKeyAs(const lockvane::asuser::Account& account, PendlinkContext* context,
                             const char16_t* path);

// 0 with the record, 1006 when the file holds something else, else the error
// of opening or reading it.
DWORD ReadBackupFile(const char16_t* path, BackupRecord* out);
// The same with a person's rights: no link followed, no FIFO or device
// opened, ERROR_ACCESS_DENIED where they may not read.
DWORD ReadBackupFileAs(const lockvane::asuser::Account& account, const char16_t* path, BackupRecord* out);

// True when the password unwraps a master key whose SHA-1 is the record's.
bool VerifyBackupPassword(const BackupRecord& record, const char* password);

// "LV_<serial>_<yyyymmdd>.lvb", or "LV_<serial>_<yyyymmdd>(<number>).lvb" for
// a number above 0. Empty when the serial holds a path separator or colon.
std::u16string BackupFileName(std::u16string_view serial, const SYSTEMTIME& localDate, int number);

// The same writes into a folder, under the first backup file name of today
// that is free (the name is claimed atomically). The token's device serial,
// or the key's serial, names the file. 1 with *written set, else 0.
int WriteBackupFileInFolder(const char16_t* folder, const TokenInfo& token, const char16_t* hint,
                            BOOL useOwnPassword, const char* backupPassword, std::u16string* written);
int WriteBackupFileFromKeyInFolder(const char16_t* folder, PendlinkContext* context, std::u16string* written);
int WriteBackupFileFromKeyInFolderAs(const lockvane::asuser::Account& account, const char16_t* folder,
                                     PendlinkContext* context, std::u16string* written);
