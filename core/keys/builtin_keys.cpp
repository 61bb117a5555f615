/*
 * Serves built-in keys from a private file in the machine folder. The first call on a machine
 * finds no file, writes the compiled-in defaults with a create-once call and reads the file back,
 * so every program ends up with whichever copy was created first. Every call reads the file again.
 */
#include "core/keys/builtin_keys.h"

#include <cstring>

#include "core/keys/secret_bytes.h"
#include "platform/files/whole_file.h"
#include "platform/machine/machine_folder.h"
#include "platform/win32/errors.h"

namespace {

constexpr std::size_t kFileSize = BUILTIN_KEY_SIZE * BUILTIN_KEY_COUNT;

// The keys a machine starts with; every installation shares them, since each
// program reads what the others write.
void defaultKeys(BYTE* out) {
  static const char* const kHex[BUILTIN_KEY_COUNT] = {
      "0f11456da18bc748f2ea94c0e771786ec6fff7a520c8aea5b47afc1643a9c562",
      "67bd61fdfce161979596bbd7c204c7a4f896d248fc6885fa11c2d5a21e1c4dd3",
      "e04b80f9b2ec9716fa8f793fb77c576ff013bd1b90cfcd4a6fd8ae37777858da",
      "8510a463157b6488401f8910ec710086ba447bbffd45e4e14398916fee80785c",
  };
  // Only digits and lowercase hex letters convert correctly.
  auto nibble = [](char c) { return static_cast<BYTE>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (DWORD k = 0; k < BUILTIN_KEY_COUNT; ++k)
    for (std::size_t i = 0; i < BUILTIN_KEY_SIZE; ++i)
      out[k * BUILTIN_KEY_SIZE + i] = static_cast<BYTE>(nibble(kHex[k][2 * i]) << 4 | nibble(kHex[k][2 * i + 1]));
}

}  // namespace

BOOL GetBuiltInKey(DWORD index, BYTE* out) {
  if (index >= BUILTIN_KEY_COUNT || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto path = lockvane::machine::Folder() / lockvane::core::kBuiltInKeyFileName;
  lockvane::SecretBytes<kFileSize> keys;
  // Any read failure other than a missing file is reported through SetLastError, without falling
  // back to the defaults.
  DWORD err = lockvane::files::ReadPrivateFile(path, keys.data(), keys.size());
  if (err == ERROR_FILE_NOT_FOUND) {
    defaultKeys(keys.data());
    err = lockvane::files::CreatePrivateFileOnce(path, keys.data(), keys.size());
    // Another program may have created it first: read what is there.
    if (err == ERROR_SUCCESS) err = lockvane::files::ReadPrivateFile(path, keys.data(), keys.size());
  }
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  // Keys lie end to end, so index 2, for example, copies from offset 2 * BUILTIN_KEY_SIZE.
  std::memcpy(out, keys.data() + index * BUILTIN_KEY_SIZE, BUILTIN_KEY_SIZE);
  return TRUE;
}
