// A backup file's 512 bytes as read from disk: unsealed with the built-in
// key, tag-tested and parsed as the reader does; a parsed record writes back
// to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/records/backup_file.h"
#include "core/records/backup_record.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/sealed_block.h"

namespace {

void checkRecord(const BYTE* plain) {
  if (std::memcmp(plain, BACKUP_TAG, 8) != 0) return;
  BackupRecord record = BackupRecord::Parse(plain);
  (void)record.hasTag();
  (void)record.serialLength();
  BYTE again[BACKUP_RECORD_SIZE];
  record.Serialize(again);
  if (std::memcmp(again, plain, BACKUP_RECORD_SIZE) != 0) std::abort();
  record.wipe();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BYTE file[BACKUP_FILE_SIZE] = {};  // a short file reads as zeros behind its end
  std::memcpy(file, data, size < sizeof file ? size : sizeof file);
  BYTE plain[BACKUP_FILE_SIZE] = {};
  if (UnsealBlock(BUILTIN_KEY_SEAL, file, plain)) checkRecord(plain);
  checkRecord(file);  // the record itself, so the parser sees chosen bytes too
  return 0;
}
