#pragma once
// What the restore and format pages do on OK, without their windows: each
// returns the outcome the page shows as a message.
#include <functional>
#include <string>

#include "core/records/backup_record.h"
#include "platform/pendlink/pendlink.h"

namespace lockvane::advtool {

enum class RestoreOutcome {
  kNoBackupPath,    // 2009
  kFileMissing,     // 2010
  kEmptyPassword,   // 2011
  kWrongPassword,   // 2012 (also when no backup is loaded)
  kNoSingleKey,     // nothing written, nothing shown: no key chosen
  kWriteFailed,     // 2013: the key holds what it held
  kDone,            // 2014: the key holds the backup's token
};

// Writes the backup loaded from `backupPath` onto `key` (a listed context
// with the chosen blank key selected; null when none is chosen), after
// checking `password` against the loaded record. After a write the running
// main program is asked to detect the key again.
RestoreOutcome RestoreBackupOntoKey(const std::u16string& backupPath, const BackupRecord* loaded, const char* password,
                                   PendlinkContext* key);

enum class FormatOutcome {
  kNoSingleKey,    // not exactly one key with a password
  kNotWritable,    // 2022: the write test failed
  kCancelled,      // the user said no, or chose no file name
  kBackupFailed,   // 2025
  kFormatFailed,   // 2022: the key holds what it held
  kDone,           // 2023: the key holds a blank token
};

// The questions the format asks on the way; each answers true to go on.
struct FormatQuestions {
  std::function<bool()> confirmBackupFirst;                          // 2021
  std::function<std::u16string()> chooseBackupFile;                  // save dialog when no folder
  std::function<bool(const std::u16string& path)> confirmOverwrite;  // 2024
};

// Backs the one key with a password up into `backupFolder` (or a file the
// user chooses when the folder is not there), then formats it and asks the
// running main program to detect the key again. Keys of either generation
// are confirmed and backed up first.
FormatOutcome FormatAttachedKey(const std::u16string& backupFolder, const FormatQuestions& questions,
                                std::u16string* backupWritten);

// The newest "*.lvb" in the folder (ties keep the one listed first); empty
// when there is none.
std::u16string FindNewestBackupFile(const std::u16string& folder);

}  // namespace lockvane::advtool
