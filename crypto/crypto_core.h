#pragma once
// What every operation of the crypto wrapper shares: result codes, the handle
// and buffer records, memory functions and the one-time set-up. Callers never
// see an OpenSSL type.
#include <cstdint>

// Results: 0 is success, everything else one of these.
constexpr int QMCRYPT_ERR_OPENSSL = 5001;
constexpr int QMCRYPT_ERR_NO_MEMORY = 5002;
constexpr int QMCRYPT_ERR_BUFFER_TOO_SMALL = 5003;
constexpr int QMCRYPT_ERR_UNAVAILABLE = 5004;
constexpr int QMCRYPT_ERR_BAD_ARGUMENT = 5005;
constexpr int QMCRYPT_ERR_HANDLE_TYPE = 5006;
constexpr int QMCRYPT_ERR_BASE64 = 5008;
constexpr int QMCRYPT_ERR_VERIFY = 5036;
constexpr int QMCRYPT_ERR_READ_CERT = 5040;
constexpr int QMCRYPT_ERR_READ_CRL = 5041;
constexpr int QMCRYPT_ERR_READ_PKCS7 = 5042;
constexpr int QMCRYPT_ERR_READ_KEY = 5043;
constexpr int QMCRYPT_ERR_READ_REQUEST = 5044;
constexpr int QMCRYPT_ERR_PEM = 5045;
constexpr int QMCRYPT_ERR_READ_PKCS12 = 5046;
constexpr int QMCRYPT_ERR_SIGN = 5061;
constexpr int QMCRYPT_ERR_PUBLIC_DECRYPT = 5062;
constexpr int QMCRYPT_ERR_ENCRYPT = 5063;
constexpr int QMCRYPT_ERR_DECRYPT = 5064;
constexpr int QMCRYPT_ERR_OCSP_NO_SIGNATURE = 5410;
constexpr int QMCRYPT_ERR_OCSP_NO_SIGNER = 5411;
constexpr int QMCRYPT_ERR_OCSP_NO_RESPONSE = 5412;
constexpr int QMCRYPT_ERR_OCSP_NOT_BASIC = 5413;
constexpr int QMCRYPT_ERR_OCSP_BAD_BASIC = 5414;

// Kinds of object a handle carries.
constexpr std::int32_t QMCRYPT_HANDLE_CERT_STORE = 8;  // an X509_STORE
constexpr std::int32_t QMCRYPT_HANDLE_DIGEST = 9;
constexpr std::int32_t QMCRYPT_HANDLE_CIPHER = 10;

struct CryptoHandle;

// In/out record of every operation whose output length the caller cannot
// know in advance. data NULL on input: the wrapper allocates (release with
// QMCrypt_FreeBuffer). data set: length is the capacity; when it is too short
// nothing is written, length receives the size needed and the result is 5003.
struct CryptoBuffer {
  std::uint32_t length;
  std::uint8_t* data;
};

// Operations of an object kind of the certificate and key layer.
struct CryptoTypeOperations {
  // labelChoice picks the PEM label; password is read by private keys only.
  int (*encode)(CryptoHandle* handle, CryptoBuffer* out, std::uint32_t flags, int labelChoice, const char* password);
  int (*decode)(CryptoHandle** out, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
                const char* password);
  int (*sign)(CryptoHandle* handle, CryptoHandle* key, std::uint32_t digest);
  int (*verify)(CryptoHandle* handle, CryptoHandle* key);
  // Releases the context and the handle record itself.
  void (*release)(CryptoHandle* handle);
};

// Key operations of key objects (crypto/objects.h).
struct CryptoKeyOperations;

struct CryptoHandle {
  std::int32_t type;
  void* context;  // owned by the handle
  const CryptoTypeOperations* typeOps;
  const CryptoKeyOperations* keyOps;
};

using QMCryptAllocHook = void* (*)(std::uint32_t size);
using QMCryptFreeHook = void (*)(void* pointer);

void* QMCrypt_Malloc(std::uint32_t size);
void QMCrypt_Free(void* pointer);
void QMCrypt_FreeBuffer(CryptoBuffer* buffer);

// Nothing in the system sets the hooks; tests use them to make allocations
// fail. NULL restores the C heap.
void QMCrypt_SetMemoryHooks(QMCryptAllocHook alloc, QMCryptFreeHook release);

int QMCrypt_NewHandle(CryptoHandle** out, std::int32_t type, void* context, const CryptoTypeOperations* typeOps,
                      const CryptoKeyOperations* keyOps);
void QMCrypt_FreeHandle(CryptoHandle* handle);

// Runs once per process, also when several threads make their first call at
// once; the digest and cipher entry points call it themselves.
void QMCrypt_Initialize();
