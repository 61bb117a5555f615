/*
 * Implements the restore and format jobs and the search for the newest backup. Restore checks its
 * inputs in a fixed order, writes the loaded record onto the chosen key through
 * WriteRestoredToken, and then asks the main program to detect keys again. Format picks the single
 * key with a password through OneKey, checks that the key can be written, asks its questions,
 * writes a backup with a person's rights, and formats only after that backup exists.
 * FindNewestBackupFile scans a folder once by write time.
 */
#include "advtool/logic/key_jobs.h"

#include <cstring>
#include <filesystem>

#include "advtool/logic/console_client.h"
#include "advtool/logic/key_tokens.h"
#include "advtool/logic/tool_paths.h"
#include "core/keys/secret_bytes.h"
#include "core/records/backup_file.h"
#include "core/system/volume_services.h"
#include "platform/pendlink/pendlink.h"
#include "platform/text/utf16.h"

namespace lockvane::advtool {
namespace {

// Fails on an empty path and on one that core::ToHostPath cannot turn into a host path.
bool hostOf(const std::u16string& path, std::filesystem::path* out) {
  std::string host;
  if (path.empty() || !core::ToHostPath(path, &host)) return false;
  *out = host;
  return true;
}

// The one listed key, selected; null (and nothing held) unless exactly one.
struct OneKey {
  // The context is held whatever the count and freed by the destructor, but a drive is selected
  // only when exactly one key matched `flag`.
  explicit OneKey(int flag) {
    DWORD indexes[32];
    count = ListFactoryKeys(&context, indexes, 32, flag);
    if (count == 1)
      QM_SetCurrentDrive(context, indexes[0]);
  }
  ~OneKey() { FreeKeyListContext(context); }
  PendlinkContext* selected() { return count == 1 ? context : nullptr; }
  PendlinkContext* context = nullptr;
  int count = 0;
};

}  // namespace

RestoreOutcome RestoreBackupOntoKey(const std::u16string& backupPath, const BackupRecord* loaded, const char* password,
                                   PendlinkContext* key) {
  // Each check returns before the next one runs, so an empty path is reported ahead of a missing
  // file, and a missing file ahead of an empty password.
  if (backupPath.empty()) return RestoreOutcome::kNoBackupPath;
  if (!PathSeen(backupPath)) return RestoreOutcome::kFileMissing;
  if (password == nullptr || *password == 0) return RestoreOutcome::kEmptyPassword;
  if (loaded == nullptr || !VerifyBackupPassword(*loaded, password)) return RestoreOutcome::kWrongPassword;
  if (key == nullptr) return RestoreOutcome::kNoSingleKey;
  // The write works on a copy, so the caller's loaded record stays as it was; the copy is wiped
  // straight after the write.
  BackupRecord record = *loaded;
  record.type = TOKEN_TYPE_KEY;
  const int written = WriteRestoredToken(key, record, password);
  record.wipe();
  if (written != 1) return RestoreOutcome::kWriteFailed;
  // A running main program may still hold the key as the blank one it was.
  SendConsoleCode(CONSOLE_CODE_REDETECT_KEY, 0, nullptr, "LV3AdvRestoreToken");
  return RestoreOutcome::kDone;
}

FormatOutcome FormatAttachedKey(const std::u16string& backupFolder, const FormatQuestions& questions,
                                std::u16string* backupWritten) {
  // Cleared first, so the caller sees a path only once a backup was really written.
  if (backupWritten != nullptr) backupWritten->clear();
  OneKey key(LIST_KEYS_WITH_PASSWORD);
  PendlinkContext* context = key.selected();
  if (context == nullptr) return FormatOutcome::kNoSingleKey;
  {
    // The write test: sector 0 written back as it is.
    SecretBytes<512> sector;
    if (QM_ReadHiddenArea(context, 0, 1, sector.data()) != 1 || QM_WriteHiddenArea(context, 0, 1, sector.data()) != 1)
      return FormatOutcome::kNotWritable;
  }
  // A result of 0 means sector 0 could not be read or carries no token tag.
  if (TokenGeneration(context) == 0) return FormatOutcome::kFormatFailed;
  // A missing callback counts as a no.
  if (!questions.confirmBackupFirst || !questions.confirmBackupFirst()) return FormatOutcome::kCancelled;
  std::u16string written;
  asuser::Account account;
  // When the folder exists, the backup goes there with the rights of the account that owns it;
  // otherwise the person picks a file.
  if (PathSeen(backupFolder)) {
    if (!AccountForPath(backupFolder, &account) ||
        WriteBackupFileFromKeyInFolderAs(account, backupFolder.c_str(), context, &written) != 1)
      return FormatOutcome::kBackupFailed;
  } else {
    // A file the person picked is written with their rights, and is theirs,
    // wherever they pointed the picker: root's own backups in the tool's
    // folders are not theirs to replace.
    written = questions.chooseBackupFile ? questions.chooseBackupFile() : std::u16string();
    if (written.empty()) return FormatOutcome::kCancelled;
    std::string host;
    asuser::Entry there;
    if (!ScreenAccount(&account) || !core::ToHostPath(written, &host)) return FormatOutcome::kBackupFailed;
    // A successful Inspect means a file is already there, so overwriting it needs a yes; a missing
    // callback cancels.
    if (asuser::Inspect(account, host, &there) == asuser::Result::kOk &&
        (!questions.confirmOverwrite || !questions.confirmOverwrite(written)))
      return FormatOutcome::kCancelled;
    if (WriteBackupFileFromKeyAs(account, context, written.c_str()) != 1) return FormatOutcome::kBackupFailed;
  }
  // Set before formatting, so the caller learns where the backup went even if the format then
  // fails.
  if (backupWritten != nullptr) *backupWritten = written;
  if (FormatKeyToken(context) != 1) return FormatOutcome::kFormatFailed;
  SendConsoleCode(CONSOLE_CODE_REDETECT_KEY, 0, nullptr, "LV3AdvFormatToken");
  return FormatOutcome::kDone;
}

// Returns the folder path joined with the file name. The separator is a backslash only when the
// folder already contains one, and it is added only if the folder does not end with it: "C:\Data"
// gives "C:\Data\name.lvb". An iteration error ends the scan with what was found up to that point.
std::u16string FindNewestBackupFile(const std::u16string& folder) {
  std::filesystem::path host;
  if (!hostOf(folder, &host)) return std::u16string();
  std::error_code ec;
  std::filesystem::directory_iterator it(host, ec);
  if (ec) return std::u16string();
  std::u16string newest;
  std::filesystem::file_time_type newestTime;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The match is on a lower-case ".lvb" only; names shorter than four characters are skipped.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".lvb") != 0) continue;
    const auto time = it->last_write_time(ec);
    if (ec) continue;
    // A strict comparison, so among equal times the first one listed is kept.
    if (newest.empty() || time > newestTime) {
      const char16_t separator = folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
      newest = folder;
      if (newest.back() != separator) newest.push_back(separator);
      newest += text::Utf8ToUtf16(name);
      newestTime = time;
    }
  }
  return newest;
}

}  // namespace lockvane::advtool
