/*
 * SealBlock copies the record into a zeroed 512-byte block, fetches the built-in key of the index,
 * encrypts in place and copies the result out. UnsealBlock decrypts into a scratch block first.
 * Both write the output only after every step has succeeded, and both wipe the key and block when
 * they go out of scope.
 */
#include "core/keys/sealed_block.h"

#include <cstring>

#include "core/keys/block_crypto.h"
#include "core/keys/builtin_keys.h"
#include "core/keys/secret_bytes.h"
#include "platform/win32/errors.h"

int SealBlock(DWORD index, const BYTE* data, DWORD length, BYTE* out) {
  if (length > SEALED_BLOCK_SIZE || out == nullptr || (data == nullptr && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lockvane::SecretBytes<SEALED_BLOCK_SIZE> block;
  if (length != 0) std::memcpy(block.data(), data, length);
  lockvane::SecretBytes<BUILTIN_KEY_SIZE> key;
  if (!GetBuiltInKey(index, key.data())) return 0;
  // 512 is a multiple of the 16-byte AES block, so no padding is needed.
  int rc = lockvane::core::EncryptZeroIv(key.data(), block.data(), SEALED_BLOCK_SIZE, block.data());
  if (rc != 0) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  std::memcpy(out, block.data(), SEALED_BLOCK_SIZE);
  return 1;
}

int UnsealBlock(DWORD index, const BYTE* in, BYTE* out) {
  if (in == nullptr || out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lockvane::SecretBytes<BUILTIN_KEY_SIZE> key;
  if (!GetBuiltInKey(index, key.data())) return 0;
  lockvane::SecretBytes<SEALED_BLOCK_SIZE> block;
  int rc = lockvane::core::DecryptZeroIv(key.data(), in, SEALED_BLOCK_SIZE, block.data());
  if (rc != 0) {
    SetLastError(static_cast<DWORD>(rc));
    return 0;
  }
  std::memcpy(out, block.data(), SEALED_BLOCK_SIZE);
  return 1;
}
