/*
 * Stores and loads sealed values under the program's HKLM key through the registry wrappers and
 * QMCrypt. The writer encrypts and then sets a REG_BINARY value. The reader queries at most 2048
 * bytes into a stack buffer and decrypts into a buffer that QMCrypt allocates and the caller takes
 * over. Once a key handle is open, it is closed on every path before returning.
 */
#include "core/keys/sealed_registry_value.h"

#include <openssl/crypto.h>

#include "crypto/qmcrypt.h"
#include "platform/registry/registry.h"
#include "platform/win32/errors.h"

namespace {
const BYTE kZeroIv[16] = {};
}

DWORD WriteSealedRegistryValue(const char16_t* valueName, const BYTE* data, DWORD length, const BYTE key[32]) {
  // The length is checked first: 2047 bytes pad to 2048 and can be read back, while 2048 bytes
  // would pad to 2064.
  if (length > SEALED_VALUE_MAX_PLAINTEXT) return ERROR_INVALID_PARAMETER;
  if (valueName == nullptr || key == nullptr || (data == nullptr && length != 0)) return ERROR_INVALID_PARAMETER;
  HKEY hkey = nullptr;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, LOCKVANE_REGISTRY_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey,
                           nullptr);
  if (r != 0) return static_cast<DWORD>(r);
  BYTE* sealed = nullptr;
  std::uint32_t sealedLength = 0;
  // Gives the cipher a non-null pointer when the plaintext is empty.
  const BYTE empty = 0;
  const int c = QMCrypt_Encrypt(QMCRYPT_ALG_AES256, data != nullptr ? data : &empty, length, key, 32, kZeroIv, 16,
                                QMCRYPT_MODE_CBC, 0, &sealed, &sealedLength);
  if (c != 0) {
    RegCloseKey(hkey);
    return static_cast<DWORD>(c);
  }
  r = RegSetValueExW(hkey, valueName, 0, REG_BINARY, sealed, sealedLength);
  RegCloseKey(hkey);
  QMCrypt_Free(sealed);
  return static_cast<DWORD>(r);
}

DWORD ReadSealedRegistryValue(const char16_t* valueName, BYTE** data, DWORD* length, const BYTE key[32]) {
  if (valueName == nullptr || data == nullptr || length == nullptr || key == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY hkey = nullptr;
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, LOCKVANE_REGISTRY_KEY, 0, KEY_READ, &hkey);
  if (r != 0) return static_cast<DWORD>(r);
  BYTE sealed[SEALED_VALUE_MAX_CIPHERTEXT];
  // RegQueryValueExW takes the buffer size in and gives back the stored size.
  DWORD sealedLength = sizeof(sealed);
  DWORD type = 0;
  r = RegQueryValueExW(hkey, valueName, nullptr, &type, sealed, &sealedLength);
  RegCloseKey(hkey);
  if (r != 0) return static_cast<DWORD>(r);
  BYTE* plain = nullptr;
  std::uint32_t plainLength = 0;
  const int c = QMCrypt_Decrypt(QMCRYPT_ALG_AES256, sealed, sealedLength, key, 32, kZeroIv, 16, QMCRYPT_MODE_CBC, 0,
                                &plain, &plainLength);
  if (c != 0) return static_cast<DWORD>(c);
  *data = plain;
  *length = plainLength;
  return 0;
}
