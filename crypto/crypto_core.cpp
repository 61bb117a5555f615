/*
 * Holds the process-wide pieces the wrapper's operations share: allocation with optional hooks,
 * creation and release of handle records, and one-time OpenSSL set-up. QMCrypt_Malloc and
 * QMCrypt_Free read hooks kept in atomics, so a test can replace them while other threads
 * allocate. QMCrypt_FreeHandle releases a handle through its type's release operation when it has
 * one, and otherwise by its type code. QMCrypt_Initialize runs initializeOnce exactly once,
 * loading providers and registering identifiers before the cipher and digest code fetches
 * algorithms.
 */
#include "crypto/crypto_core.h"

#include "crypto/contexts.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/provider.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// Read on every allocation and free; NULL means the C heap.
std::atomic<QMCryptAllocHook> g_allocHook{nullptr};
std::atomic<QMCryptFreeHook> g_freeHook{nullptr};
std::once_flag g_initOnce;
// Loaded for the life of the process.
OSSL_PROVIDER* g_legacyProvider = nullptr;
OSSL_PROVIDER* g_defaultProvider = nullptr;

struct ObjectId {
  const char* oid;
  const char* shortName;
  const char* longName;
};

// Identifiers the certificate layer prints by name. Some of them OpenSSL
// already knows; registering those fails harmlessly.
constexpr ObjectId kObjectIds[] = {
    {"1.3.6.1.4.1.311.20.2.2", "msSmartcardLogin", "Microsoft Smartcardlogin"},
    {"2.5.29.9", "subjectDirectoryAttributes", "X509v3 Subject Directory Attributes"},
    {"2.16.886.1.100.2.51", "2.16.886.1.100.2.51", "2.16.886.1.100.2.51"},
    {"2.16.886.1.100.2.1", "2.16.886.1.100.2.1", "2.16.886.1.100.2.1"},
    {"2.16.886.1.100.2.101", "2.16.886.1.100.2.101", "2.16.886.1.100.2.101"},
    {"2.16.886.1.100.2.2", "2.16.886.1.100.2.2", "2.16.886.1.100.2.2"},
    {"2.16.886.1.100.2.102", "2.16.886.1.100.2.102", "2.16.886.1.100.2.102"},
    {"1.2.840.113549.1.9.1", "Email", "emailAddress"},
    {"2.16.886.1.100.2.202", "2.16.886.1.100.2.202", "2.16.886.1.100.2.202"},
};

void initializeOnce() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  // DES and RC4 live in the legacy provider; loading any provider explicitly
  // switches the implicit default off, so both are loaded. A missing legacy
  // module only makes those ciphers unavailable.
  g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
  g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
  // Errors from a failed provider load are dropped so they are not reported as the cause of a
  // later, unrelated failure.
  ERR_clear_error();

  for (const ObjectId& id : kObjectIds) {
    // An identifier that OpenSSL already knows fails to register, and its error is dropped for the
    // same reason.
    if (OBJ_create(id.oid, id.shortName, id.longName) == NID_undef) ERR_clear_error();
  }
  // OpenSSL locks its own tables, so no locking callbacks are installed, and
  // its generator seeds itself from the operating system.
}

}  // namespace

void* QMCrypt_Malloc(std::uint32_t size) {
  QMCryptAllocHook hook = g_allocHook.load(std::memory_order_relaxed);
  // A hook equal to this function is ignored, since calling it would recurse without end.
  if (hook != nullptr && hook != &QMCrypt_Malloc) return hook(size);
  return std::malloc(size);
}

void QMCrypt_Free(void* pointer) {
  // Ignoring NULL lets callers free outputs that were never allocated.
  if (pointer == nullptr) return;
  QMCryptFreeHook hook = g_freeHook.load(std::memory_order_relaxed);
  if (hook != nullptr && hook != &QMCrypt_Free) {
    hook(pointer);
    return;
  }
  std::free(pointer);
}

void QMCrypt_FreeBuffer(CryptoBuffer* buffer) {
  if (buffer == nullptr || buffer->data == nullptr) return;
  QMCrypt_Free(buffer->data);
  // Clearing both fields makes a second call do nothing.
  buffer->data = nullptr;
  buffer->length = 0;
}

void QMCrypt_SetMemoryHooks(QMCryptAllocHook alloc, QMCryptFreeHook release) {
  g_allocHook.store(alloc, std::memory_order_relaxed);
  g_freeHook.store(release, std::memory_order_relaxed);
}

int QMCrypt_NewHandle(CryptoHandle** out, std::int32_t type, void* context, const CryptoTypeOperations* typeOps,
                      const CryptoKeyOperations* keyOps) {
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  auto* handle = static_cast<CryptoHandle*>(QMCrypt_Malloc(sizeof(CryptoHandle)));
  if (handle == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  handle->type = type;
  handle->context = context;
  handle->typeOps = typeOps;
  handle->keyOps = keyOps;
  *out = handle;
  return 0;
}

void QMCrypt_FreeHandle(CryptoHandle* handle) {
  if (handle == nullptr) return;
  // Handles with type operations belong to the certificate and key layer, whose release frees both
  // context and record, so nothing more is freed here. The error queue is then cleared so the
  // release's errors do not reach a later caller.
  if (handle->typeOps != nullptr) {
    if (handle->typeOps->release == nullptr) return;
    handle->typeOps->release(handle);
    ERR_clear_error();
    return;
  }
  // Otherwise the type code picks how the context is released, and the record is freed below; an
  // unknown type frees only the record.
  switch (handle->type) {
    case QMCRYPT_HANDLE_CERT_STORE:
      X509_STORE_free(static_cast<X509_STORE*>(handle->context));
      break;
    case QMCRYPT_HANDLE_DIGEST:
      lockvane::crypto::releaseDigestContext(handle->context);
      break;
    case QMCRYPT_HANDLE_CIPHER:
      lockvane::crypto::releaseCipherContext(handle->context);
      break;
    default:
      break;
  }
  QMCrypt_Free(handle);
}

void QMCrypt_Initialize() { std::call_once(g_initOnce, initializeOnce); }
