#pragma once
// Records kept encrypted in values of HKLM "SOFTWARE\Quelmar\Lockvane4":
// AES-256-CBC under a 32-byte key, zero IV, PKCS#7 padding, as REG_BINARY.
#include "platform/win32/types.h"

constexpr const char16_t* LOCKVANE_REGISTRY_KEY = u"SOFTWARE\\Quelmar\\Lockvane4";

// The reader takes at most this many bytes of ciphertext.
constexpr DWORD SEALED_VALUE_MAX_CIPHERTEXT = 2048;
// The longest plaintext whose padded ciphertext still fits that read.
constexpr DWORD SEALED_VALUE_MAX_PLAINTEXT = SEALED_VALUE_MAX_CIPHERTEXT - 1;

// 0 on success; 87 when `length` is above SEALED_VALUE_MAX_PLAINTEXT (such a
// value could never be read back); else the registry or cipher error.
DWORD WriteSealedRegistryValue(const char16_t* valueName, const BYTE* data, DWORD length, const BYTE key[32]);

// 0 with *data a new plaintext buffer of *length bytes (release with
// QMCrypt_Free after wiping it); else the registry error as it came
// (ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_ACCESS_DENIED when
// the registry refuses) or the cipher error. Nothing is handed out on failure.
DWORD ReadSealedRegistryValue(const char16_t* valueName, BYTE** data, DWORD* length, const BYTE key[32]);
