/*
 * Implements the tool's side of the console socket. SendConsoleCode frames a code, a value and
 * optional UTF-16LE text in little-endian order and writes them over one connection to a root
 * listener. SendTemporaryUnlock caps the path length before sending code 9. SendTemporaryUnlockFor
 * reads the backup with the rights of the account that owns its path, puts a copy in the tool's
 * own folder, checks that the copy parses as a backup, starts watching it, sends its path, and
 * then waits for the main program to read it.
 */
#include "advtool/logic/console_client.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <vector>

#include "advtool/logic/tool_paths.h"
#include "core/keys/byte_order.h"
#include "core/records/backup_file.h"
#include "core/system/volume_services.h"
#include "core/system/trace_message.h"
#include "platform/files/handoff_file.h"
#include "platform/machine/machine_folder.h"
#include "platform/rootsocket/root_socket.h"
#include "platform/text/utf16.h"

namespace lockvane::advtool {

bool SendConsoleCode(std::uint32_t code, std::uint32_t value, const std::u16string* text, const char* tracePrefix) {
  // Eight header bytes, then two bytes per UTF-16 unit plus two for the NUL; a 10-unit path gives
  // 8 + 22 = 30 bytes. The vector starts zeroed, so the closing NUL is already in place.
  std::vector<std::uint8_t> message(8 + (text != nullptr ? 2 * (text->size() + 1) : 0), 0);
  core::PutLe32(message.data(), code);
  core::PutLe32(message.data() + 4, value);
  if (text != nullptr)
    for (std::size_t i = 0; i < text->size(); ++i) core::PutLe16(message.data() + 8 + 2 * i, (*text)[i]);
  // Connect refuses a listener that is not root.
  const int fd = rootsocket::Connect(rootsocket::SocketPath("Lockvane4ConsolePipe"));
  if (fd < 0) {
    TraceMessage("%s: Open named pipe failed. (%d)", tracePrefix, errno);
    return false;
  }
  const bool sent = rootsocket::Send(fd, message.data(), message.size());
  if (!sent) TraceMessage("%s: Write message to console failed. (%d)", tracePrefix, errno);
  rootsocket::Close(fd);
  return sent;
}

bool SendTemporaryUnlock(const std::u16string& backupPath) {
  // The limit of 507 follows from 8 + 2 × (507 + 1) = 1024, the most the main program reads.
  if (backupPath.size() > TEMP_UNLOCK_PATH_MAX) {
    TraceMessage("LV3TemporaryUnlock: the backup file's path is too long (%zu characters)", backupPath.size());
    return false;
  }
  return SendConsoleCode(CONSOLE_CODE_PROVISIONAL_UNLOCK, 0, &backupPath, "LV3TemporaryUnlock");
}

bool SendTemporaryUnlockFor(const std::u16string& backupPath, int waitMs) {
  asuser::Account account;
  std::string host;
  std::vector<std::uint8_t> bytes;
  if (backupPath.empty() || !core::ToHostPath(backupPath, &host) || !AccountForPath(backupPath, &account) ||
      asuser::ReadFile(account, host, BACKUP_FILE_SIZE, &bytes) != asuser::Result::kOk ||
      bytes.size() != BACKUP_FILE_SIZE) {
    TraceMessage("LV3TemporaryUnlock: the backup file cannot be read");
    // Bytes from a read that came back short are wiped as well before returning.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return false;
  }
  files::HandoffFile copy;
  const bool made = copy.Create(machine::Subfolder("advtool"), "unlock.lvb", bytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!made) {
    TraceMessage("LV3TemporaryUnlock: the backup file's copy cannot be made (%d)", errno);
    return false;
  }
  const std::u16string sent = text::Utf8ToUtf16(copy.path());
  BackupRecord record;
  // The copy, not the person's file, is parsed, so what is sent is exactly what was checked; the
  // parsed record is wiped either way.
  const bool backup = ReadBackupFile(sent.c_str(), &record) == 0;
  record.wipe();
  // Reads are watched before the message goes out, so a read by the main program right after the
  // send is not missed.
  if (!backup || !copy.WatchReads() || !SendTemporaryUnlock(sent)) return false;
  copy.WaitUntilRead(waitMs);
  return true;
}

}  // namespace lockvane::advtool
