// RSA PKCS#1 v1.5 operations of key handles.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <vector>

#include "crypto/object_internal.h"

namespace lockvane::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wipes itself: blocks and results may be clear key-derived data.
struct SecretBytes {
  Bytes bytes;
  explicit SecretBytes(std::size_t size = 0) : bytes(size) {}
  // Runs on every return path because each SecretBytes is a local. Key-derived blocks and results
  // are wiped before their memory is released.
  ~SecretBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

int rsaKeyOf(CryptoHandle* key, EVP_PKEY** pkey) {
  if (key == nullptr || key->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  *pkey = keyOf(key);
  // Any key handle with a context is accepted, but a non-RSA key fails with QMCRYPT_ERR_READ_KEY.
  if (!isRsaKey(*pkey)) return QMCRYPT_ERR_READ_KEY;
  return 0;
}

enum class RsaOp { PublicEncrypt, PublicDecrypt, PrivateEncrypt, PrivateDecrypt };

// One RSA operation with PKCS#1 v1.5 padding into a buffer of the key's size.
int rsaTransform(EVP_PKEY* key, RsaOp op, const std::uint8_t* data, std::size_t length, SecretBytes* result) {
  const bool encrypting = op == RsaOp::PublicEncrypt || op == RsaOp::PrivateEncrypt;
  // A failed operation gives QMCRYPT_ERR_ENCRYPT or QMCRYPT_ERR_DECRYPT according to direction. A
  // context that cannot be created gives QMCRYPT_ERR_NO_MEMORY instead.
  const int failure = encrypting ? QMCRYPT_ERR_ENCRYPT : QMCRYPT_ERR_DECRYPT;
  if (data == nullptr && length != 0) return QMCRYPT_ERR_BAD_ARGUMENT;
  // A fresh context per call, freed below on every path once it exists.
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  if (ctx == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  int ok = 0;
  switch (op) {
    case RsaOp::PublicEncrypt:
      ok = EVP_PKEY_encrypt_init(ctx);
      break;
    case RsaOp::PrivateDecrypt:
      ok = EVP_PKEY_decrypt_init(ctx);
      break;
    case RsaOp::PrivateEncrypt:  // a signature of the bytes as given
      ok = EVP_PKEY_sign_init(ctx);
      break;
    case RsaOp::PublicDecrypt:
      // Public decryption is done as verify-recover. It returns what the signer padded, with the
      // PKCS#1 type 1 padding removed.
      ok = EVP_PKEY_verify_recover_init(ctx);
      break;
  }
  // Padding is set only after a successful init, so a failure anywhere keeps ok at or below 0.
  if (ok == 1) ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
  // The output is sized to the modulus, e.g. 256 bytes for a 2048-bit key. written starts as that
  // capacity and is replaced by the real length.
  result->bytes.assign(static_cast<std::size_t>(EVP_PKEY_get_size(key)), 0);
  std::size_t written = result->bytes.size();
  static const std::uint8_t kEmpty = 0;
  // With a null pointer and length 0, OpenSSL still gets a valid address.
  const std::uint8_t* in = data != nullptr ? data : &kEmpty;
  if (ok == 1) {
    switch (op) {
      case RsaOp::PublicEncrypt:
        ok = EVP_PKEY_encrypt(ctx, result->bytes.data(), &written, in, length);
        break;
      case RsaOp::PrivateDecrypt:
        ok = EVP_PKEY_decrypt(ctx, result->bytes.data(), &written, in, length);
        break;
      case RsaOp::PrivateEncrypt:
        ok = EVP_PKEY_sign(ctx, result->bytes.data(), &written, in, length);
        break;
      case RsaOp::PublicDecrypt:
        ok = EVP_PKEY_verify_recover(ctx, result->bytes.data(), &written, in, length);
        break;
    }
  }
  EVP_PKEY_CTX_free(ctx);
  if (ok != 1) return failure;
  // Trims to the real length, e.g. a 32-byte plaintext decrypted out of a 256-byte block.
  result->bytes.resize(written);
  return 0;
}

int transformInto(CryptoHandle* key, RsaOp op, const std::uint8_t* data, std::uint32_t length, CryptoBuffer* out) {
  EVP_PKEY* pkey = nullptr;
  if (int rc = rsaKeyOf(key, &pkey)) return rc;
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  SecretBytes result;
  if (int rc = rsaTransform(pkey, op, data, length, &result)) return rc;
  return putOutput(out, result.bytes.data(), result.bytes.size(), false);
}

// The block that is signed: the digest of the data (or the data as the
// digest), wrapped in a DER DigestInfo unless raw.
int signatureBlock(const std::uint8_t* data, std::uint32_t length, std::uint32_t flags, SecretBytes* block) {
  if (data == nullptr && length != 0) return QMCRYPT_ERR_BAD_ARGUMENT;
  int rc = 0;
  const EVP_MD* md = objectDigest(flags, &rc);
  if (md == nullptr) return rc;
  // Hashing uses this length; without hashing, the data must have exactly this length, e.g. 32
  // bytes for SHA-256.
  const auto digestLength = static_cast<std::size_t>(EVP_MD_get_size(md));
  Bytes digest;
  if ((flags & QMCRYPT_FLAG_HASH_DATA) != 0) {
    digest.resize(digestLength);
    unsigned int written = 0;
    static const std::uint8_t kEmpty = 0;
    if (EVP_Digest(data != nullptr ? data : &kEmpty, length, digest.data(), &written, md, nullptr) != 1)
      return QMCRYPT_ERR_OPENSSL;
  } else {
    // Without QMCRYPT_FLAG_HASH_DATA, the caller's bytes are taken as the digest and must match
    // the digest size exactly.
    if (length != digestLength) return QMCRYPT_ERR_BAD_ARGUMENT;
    digest.assign(data, data + length);
  }
  // With QMCRYPT_FLAG_RAW, the block is the bare digest with no algorithm identifier.
  if ((flags & QMCRYPT_FLAG_RAW) != 0) {
    block->bytes = std::move(digest);
    return 0;
  }

  // Builds a DER DigestInfo: SEQUENCE { AlgorithmIdentifier with NULL parameters, OCTET STRING
  // digest }. For SHA-256 that is 51 bytes, a 19-byte prefix plus the 32-byte digest.
  X509_SIG* info = X509_SIG_new();
  if (info == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* value = nullptr;
  // The pointers refer into info and are released with it.
  X509_SIG_getm(info, &algorithm, &value);
  unsigned char* der = nullptr;
  int derLength = -1;
  if (X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr) == 1 &&
      ASN1_OCTET_STRING_set(value, digest.data(), static_cast<int>(digest.size())) == 1)
    derLength = i2d_X509_SIG(info, &der);
  X509_SIG_free(info);
  // Every failure in building or encoding the DigestInfo is reported as QMCRYPT_ERR_NO_MEMORY.
  if (derLength <= 0) return QMCRYPT_ERR_NO_MEMORY;
  block->bytes.assign(der, der + derLength);
  OPENSSL_free(der);
  return 0;
}

// The four plain transforms ignore the reserved argument.
int privateEncrypt(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t,
                   CryptoBuffer* out) {
  return transformInto(key, RsaOp::PrivateEncrypt, data, length, out);
}

int privateDecrypt(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t,
                   CryptoBuffer* out) {
  return transformInto(key, RsaOp::PrivateDecrypt, data, length, out);
}

int publicEncrypt(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t,
                  CryptoBuffer* out) {
  return transformInto(key, RsaOp::PublicEncrypt, data, length, out);
}

int publicDecrypt(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t,
                  CryptoBuffer* out) {
  return transformInto(key, RsaOp::PublicDecrypt, data, length, out);
}

int signData(CryptoHandle* key, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
             CryptoBuffer* out) {
  EVP_PKEY* pkey = nullptr;
  if (int rc = rsaKeyOf(key, &pkey)) return rc;
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  SecretBytes block;
  // The block is built first. Signing it is a PKCS#1 type 1 private-key operation, so the
  // signature is one modulus long.
  if (int rc = signatureBlock(data, length, flags, &block)) return rc;
  SecretBytes signature;
  if (int rc = rsaTransform(pkey, RsaOp::PrivateEncrypt, block.bytes.data(), block.bytes.size(), &signature))
    return rc;
  return putOutput(out, signature.bytes.data(), signature.bytes.size(), false);
}

int verifyData(CryptoHandle* key, const std::uint8_t* signature, std::uint32_t signatureLength,
               const std::uint8_t* data, std::uint32_t length, std::uint32_t flags) {
  EVP_PKEY* pkey = nullptr;
  if (int rc = rsaKeyOf(key, &pkey)) return rc;
  const auto keySize = static_cast<std::uint32_t>(EVP_PKEY_get_size(pkey));
  // The signature must be the key size or one byte shorter. For a 2048-bit key, 256 or 255 bytes
  // are accepted.
  if (signature == nullptr || (signatureLength != keySize && signatureLength + 1 != keySize))
    return QMCRYPT_ERR_BAD_ARGUMENT;
  SecretBytes block;
  if (int rc = signatureBlock(data, length, flags, &block)) return rc;
  SecretBytes recovered;
  // A signature that cannot be opened gives QMCRYPT_ERR_PUBLIC_DECRYPT, distinct from a
  // well-formed one whose content differs.
  if (rsaTransform(pkey, RsaOp::PublicDecrypt, signature, signatureLength, &recovered) != 0)
    return QMCRYPT_ERR_PUBLIC_DECRYPT;
  // Lengths are compared first; the bytes are then compared in constant time.
  if (recovered.bytes.size() != block.bytes.size() ||
      CRYPTO_memcmp(recovered.bytes.data(), block.bytes.data(), block.bytes.size()) != 0)
    return QMCRYPT_ERR_VERIFY;
  return 0;
}

int keySize(CryptoHandle* key) {
  EVP_PKEY* pkey = keyOf(key);
  // Any non-RSA key, or no key, gives 0.
  return isRsaKey(pkey) ? EVP_PKEY_get_size(pkey) : 0;
}

int keyType(CryptoHandle* key) {
  EVP_PKEY* pkey = keyOf(key);
  // The base id is reported for any key type; 0 when no key is found.
  return pkey != nullptr ? EVP_PKEY_get_base_id(pkey) : 0;
}

int bigNumber(CryptoHandle* key, const char* name, CryptoBuffer* out) {
  EVP_PKEY* pkey = nullptr;
  if (int rc = rsaKeyOf(key, &pkey)) return rc;
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &number) != 1) return QMCRYPT_ERR_OPENSSL;
  // BN_num_bytes gives the minimal big-endian length. For example, exponent 65537 becomes the 3
  // bytes 01 00 01.
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return putOutput(out, bytes.data(), bytes.size(), false);
}

int modulus(CryptoHandle* key, CryptoBuffer* out) { return bigNumber(key, OSSL_PKEY_PARAM_RSA_N, out); }
int exponent(CryptoHandle* key, CryptoBuffer* out) { return bigNumber(key, OSSL_PKEY_PARAM_RSA_E, out); }

// Fills the last slot of the tables and does nothing.
void unused(CryptoHandle*) {}

}  // namespace

// OpenSSL 3 keeps its Montgomery forms to itself, so nothing is prepared here.
const CryptoKeyOperations kPrivateKeyOperations = {privateEncrypt, privateDecrypt, signData, nullptr, keySize,
                                                   keyType,        modulus,        exponent, unused};
// Each table lacks one slot: public keys have no sign and private keys have no verify. The
// matching QMCrypt_Key call therefore returns QMCRYPT_ERR_HANDLE_TYPE. The other file also checks
// these table addresses to tell private keys from public ones.
const CryptoKeyOperations kPublicKeyOperations = {publicEncrypt, publicDecrypt, nullptr, verifyData, keySize,
                                                  keyType,       modulus,       exponent, unused};

}  // namespace lockvane::crypto

namespace {

// A null handle yields a null table, which the callers treat as a missing operation.
const CryptoKeyOperations* keyOperations(CryptoHandle* key) { return key != nullptr ? key->keyOps : nullptr; }

}  // namespace

int QMCrypt_KeyEncrypt(CryptoHandle* key, const void* data, std::uint32_t length, CryptoBuffer* out) {
  // A null handle is checked first, so it gives QMCRYPT_ERR_BAD_ARGUMENT rather than
  // QMCRYPT_ERR_HANDLE_TYPE.
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->encrypt == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  // The reserved argument is always passed as 0.
  return ops->encrypt(key, static_cast<const std::uint8_t*>(data), length, 0, out);
}

int QMCrypt_KeyDecrypt(CryptoHandle* key, const void* data, std::uint32_t length, CryptoBuffer* out) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->decrypt == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return ops->decrypt(key, static_cast<const std::uint8_t*>(data), length, 0, out);
}

int QMCrypt_KeySign(CryptoHandle* key, const void* data, std::uint32_t length, std::uint32_t flags,
                    CryptoBuffer* out) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->sign == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return ops->sign(key, static_cast<const std::uint8_t*>(data), length, flags, out);
}

int QMCrypt_KeyVerify(CryptoHandle* key, const void* signature, std::uint32_t signatureLength, const void* data,
                      std::uint32_t length, std::uint32_t flags) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->verify == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return ops->verify(key, static_cast<const std::uint8_t*>(signature), signatureLength,
                     static_cast<const std::uint8_t*>(data), length, flags);
}

// Size and type report 0, not an error code, for a missing handle or slot.
int QMCrypt_KeySize(CryptoHandle* key) {
  const CryptoKeyOperations* ops = keyOperations(key);
  return ops != nullptr && ops->size != nullptr ? ops->size(key) : 0;
}

int QMCrypt_KeyType(CryptoHandle* key) {
  const CryptoKeyOperations* ops = keyOperations(key);
  return ops != nullptr && ops->keyType != nullptr ? ops->keyType(key) : 0;
}

int QMCrypt_KeyModulus(CryptoHandle* key, CryptoBuffer* out) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->modulus == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return ops->modulus(key, out);
}

int QMCrypt_KeyExponent(CryptoHandle* key, CryptoBuffer* out) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  const CryptoKeyOperations* ops = keyOperations(key);
  if (ops == nullptr || ops->exponent == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return ops->exponent(key, out);
}
