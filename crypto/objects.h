#pragma once
// Certificates, requests, revocation lists, PKCS#7, PKCS#12, OCSP messages and
// keys read from DER or PEM into handles, written back, signed and verified;
// and RSA PKCS#1 v1.5 operations on key handles. Results are the wrapper's
// codes; outputs follow the buffer rule of CryptoBuffer (an allocated DER
// output has one spare byte). Handles are released with QMCrypt_FreeHandle.
#include <cstdint>

#include "crypto/crypto_core.h"

// Handle types of the objects. PKCS#12 shares its number with OCSP responses;
// the two are told apart by their operations table.
constexpr std::int32_t QMCRYPT_HANDLE_CERTIFICATE = 1;
constexpr std::int32_t QMCRYPT_HANDLE_REQUEST = 2;
constexpr std::int32_t QMCRYPT_HANDLE_CRL = 3;
constexpr std::int32_t QMCRYPT_HANDLE_PKCS7 = 4;
constexpr std::int32_t QMCRYPT_HANDLE_PKCS7_SIGNER_INFO = 5;
constexpr std::int32_t QMCRYPT_HANDLE_PRIVATE_KEY = 6;
constexpr std::int32_t QMCRYPT_HANDLE_PUBLIC_KEY = 7;
constexpr std::int32_t QMCRYPT_HANDLE_OCSP_REQUEST = 10;
constexpr std::int32_t QMCRYPT_HANDLE_OCSP_RESPONSE = 11;
constexpr std::int32_t QMCRYPT_HANDLE_PKCS12 = 11;
constexpr std::int32_t QMCRYPT_HANDLE_ENCRYPTED_PRIVATE_KEY = 12;
constexpr std::int32_t QMCRYPT_HANDLE_PRIVATE_KEY_INFO = 13;

// Flags of the object operations; their low four bits are a digest code.
constexpr std::uint32_t QMCRYPT_FLAG_PEM_OUT = 0x1000;
constexpr std::uint32_t QMCRYPT_FLAG_PEM_IN = 0x2000;
// Sign or verify: hash the data first (otherwise the data is the digest).
constexpr std::uint32_t QMCRYPT_FLAG_HASH_DATA = 0x10000;
// Sign or verify the bytes without wrapping them in a DigestInfo.
constexpr std::uint32_t QMCRYPT_FLAG_RAW = 0x20000;

// Label choice of QMCrypt_ObjectEncode for requests: 2 writes
// "NEW CERTIFICATE REQUEST", any other non-zero value "CERTIFICATE REQUEST".
constexpr int QMCRYPT_LABEL_NEW_REQUEST = 2;

// RSA PKCS#1 v1.5 operations of a key handle. A private key has encrypt
// (private-key encryption), decrypt and sign; a public key has encrypt
// (public-key encryption), decrypt (public-key decryption) and verify.
struct CryptoKeyOperations {
  int (*encrypt)(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t reserved,
                 CryptoBuffer* out);
  int (*decrypt)(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t reserved,
                 CryptoBuffer* out);
  int (*sign)(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
              CryptoBuffer* out);
  int (*verify)(CryptoHandle* key, const std::uint8_t* signature, std::uint32_t signatureLength,
                const std::uint8_t* data, std::uint32_t length, std::uint32_t flags);
  int (*size)(CryptoHandle* key);
  int (*keyType)(CryptoHandle* key);
  int (*modulus)(CryptoHandle* key, CryptoBuffer* out);
  int (*exponent)(CryptoHandle* key, CryptoBuffer* out);
  void (*unused)(CryptoHandle* key);
};

enum class QMCryptObjectKind {
  Certificate,
  Request,
  Crl,
  Pkcs7,
  Pkcs7SignerInfo,
  PrivateKey,
  PublicKey,
  OcspRequest,
  OcspResponse,
  Pkcs12,
  EncryptedPrivateKey,
  PrivateKeyInfo,
};

// The operations table of a kind; its decode slot creates handles of it.
const CryptoTypeOperations* QMCrypt_ObjectOperations(QMCryptObjectKind kind);

// Reads an object from DER, or from PEM with QMCRYPT_FLAG_PEM_IN. password is
// read only for PEM private keys (encrypted or not) and may be NULL.
[[nodiscard]] int QMCrypt_ObjectDecode(QMCryptObjectKind kind, CryptoHandle** out, const void* data,
                                       std::uint32_t length, std::uint32_t flags, const char* password);
// Writes DER, or PEM with QMCRYPT_FLAG_PEM_OUT: labelled when labelChoice is
// non-zero, plain base64 otherwise. Private keys take password instead: NULL
// plain base64, "" a clear PEM key, anything else traditional encrypted PEM.
[[nodiscard]] int QMCrypt_ObjectEncode(CryptoHandle* object, CryptoBuffer* out, std::uint32_t flags, int labelChoice,
                                       const char* password);
// Signs a certificate, request, revocation list or OCSP request with a private
// key handle; digest is a digest code.
[[nodiscard]] int QMCrypt_ObjectSign(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest);
// Verifies a certificate, request or revocation list with a public key handle,
// or an OCSP request or response with a certificate handle (NULL: the signer
// is looked for among the message's certificates).
[[nodiscard]] int QMCrypt_ObjectVerify(CryptoHandle* object, CryptoHandle* key);

// Key operations through the handle's table: 5005 for a NULL handle, 5006 when
// the handle has no such operation.
[[nodiscard]] int QMCrypt_KeyEncrypt(CryptoHandle* key, const void* data, std::uint32_t length, CryptoBuffer* out);
[[nodiscard]] int QMCrypt_KeyDecrypt(CryptoHandle* key, const void* data, std::uint32_t length, CryptoBuffer* out);
[[nodiscard]] int QMCrypt_KeySign(CryptoHandle* key, const void* data, std::uint32_t length, std::uint32_t flags,
                                  CryptoBuffer* out);
[[nodiscard]] int QMCrypt_KeyVerify(CryptoHandle* key, const void* signature, std::uint32_t signatureLength,
                                    const void* data, std::uint32_t length, std::uint32_t flags);
// Bytes of the RSA modulus (0 for another key or no key handle).
int QMCrypt_KeySize(CryptoHandle* key);
// The key's type number (EVP_PKEY_RSA, EVP_PKEY_DSA, ...; 0 for no key handle).
int QMCrypt_KeyType(CryptoHandle* key);
// Big-endian bytes of the RSA modulus or public exponent.
[[nodiscard]] int QMCrypt_KeyModulus(CryptoHandle* key, CryptoBuffer* out);
[[nodiscard]] int QMCrypt_KeyExponent(CryptoHandle* key, CryptoBuffer* out);
