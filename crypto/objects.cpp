// The object kinds: reading from DER or PEM into handles, writing back, and
// the entry points that dispatch through a handle's tables.
#include "crypto/objects.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <initializer_list>

#include "crypto/contexts.h"
#include "crypto/object_internal.h"
#include "crypto/pem.h"

namespace lockvane::crypto {

// Two modes depend on out->data. If it is NULL, a new buffer is allocated and given to the caller.
// Otherwise out->data is the caller's buffer and out->length is its capacity on entry. In both
// modes, out->length holds the byte count on success.
int putOutput(CryptoBuffer* out, const std::uint8_t* bytes, std::size_t length, bool spareByte) {
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // Capping at UINT32_MAX - 1 lets length plus the spare byte still fit the 32-bit allocation
  // size.
  if (length > UINT32_MAX - 1) return QMCRYPT_ERR_NO_MEMORY;
  if (out->data == nullptr) {
    // An empty output still gets one byte, so no zero-size allocation is asked for. For example,
    // length 3 with spareByte gives size 4, data[3] = 0 and out->length 3.
    const std::size_t size = length + (spareByte || length == 0 ? 1 : 0);
    auto* data = static_cast<std::uint8_t*>(QMCrypt_Malloc(static_cast<std::uint32_t>(size)));
    if (data == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    if (length != 0) std::memcpy(data, bytes, length);
    if (size > length) data[length] = 0;
    out->data = data;
    out->length = static_cast<std::uint32_t>(length);
    return 0;
  }
  // If the caller's buffer is too small, it is left untouched and length reports the size needed,
  // so the caller can retry with a larger buffer.
  if (out->length < length) {
    out->length = static_cast<std::uint32_t>(length);
    return QMCRYPT_ERR_BUFFER_TOO_SMALL;
  }
  if (length != 0) std::memcpy(out->data, bytes, length);
  out->length = static_cast<std::uint32_t>(length);
  return 0;
}

// Turns the NULL from digestOfCode into an error code for the signing code. error is written only
// on failure.
const EVP_MD* objectDigest(std::uint32_t code, int* error) {
  const EVP_MD* md = digestOfCode(code);
  if (md == nullptr) *error = QMCRYPT_ERR_UNAVAILABLE;
  return md;
}

EVP_PKEY* keyOf(CryptoHandle* key) {
  if (key == nullptr) return nullptr;
  // Key handles are recognised by the identity of their key operation table, not by the handle's
  // type field.
  if (key->keyOps != &kPrivateKeyOperations && key->keyOps != &kPublicKeyOperations) return nullptr;
  return static_cast<EVP_PKEY*>(key->context);
}

bool isRsaKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "RSA"); }

}  // namespace lockvane::crypto

namespace {

using lockvane::crypto::putOutput;
using Kind = QMCryptObjectKind;

// DER parser, writer and release of one OpenSSL type.
struct DerCodec {
  // Reads from *in and moves it past the bytes consumed. encodeDer relies on that move to check
  // that a whole encoding was read back.
  void* (*parse)(const unsigned char** in, long length);
  // Returns the encoded length and allocates *out when it is NULL, as i2d functions do. A length
  // of zero or less means failure.
  int (*write)(const void* object, unsigned char** out);
  void (*release)(void* object);
};

// Wraps one OpenSSL d2i, i2d and free trio into type-erased function pointers, so the kind table
// can hold every type in one array.
template <typename T, T* (*D2i)(T**, const unsigned char**, long), int (*I2d)(const T*, unsigned char**),
          void (*Free)(T*)>
constexpr DerCodec codecOf() {
  return {[](const unsigned char** in, long length) -> void* { return D2i(nullptr, in, length); },
          [](const void* object, unsigned char** out) { return I2d(static_cast<const T*>(object), out); },
          [](void* object) { Free(static_cast<T*>(object)); }};
}

struct KindInfo {
  // The handle type stored in each handle of this kind.
  std::int32_t type;
  // When false, a PEM_IN flag is rejected as a bad argument (PKCS#12 here).
  bool readsPem;
  const char* readLabels;  // NULL: plain base64
  // Returned when the DER parser rejects the input.
  int readError;
  // When false, a PEM_OUT flag is rejected as a bad argument.
  bool writesPem;
  const char* label;  // written for a non-zero label choice; NULL: never labelled
  DerCodec codec;
};

// Indexed by QMCryptObjectKind. The two key kinds have codecs of their own.
const KindInfo kKinds[] = {
    {QMCRYPT_HANDLE_CERTIFICATE, true, "CERTIFICATE;X509 CERTIFICATE", QMCRYPT_ERR_READ_CERT, true, "CERTIFICATE",
     codecOf<X509, d2i_X509, i2d_X509, X509_free>()},
    {QMCRYPT_HANDLE_REQUEST, true, "CERTIFICATE REQUEST;NEW CERTIFICATE REQUEST", QMCRYPT_ERR_READ_REQUEST, true,
     "CERTIFICATE REQUEST", codecOf<X509_REQ, d2i_X509_REQ, i2d_X509_REQ, X509_REQ_free>()},
    {QMCRYPT_HANDLE_CRL, true, "X509 CRL", QMCRYPT_ERR_READ_CRL, true, "X509 CRL",
     codecOf<X509_CRL, d2i_X509_CRL, i2d_X509_CRL, X509_CRL_free>()},
    {QMCRYPT_HANDLE_PKCS7, true, "PKCS7", QMCRYPT_ERR_READ_PKCS7, true, "PKCS7",
     codecOf<PKCS7, d2i_PKCS7, i2d_PKCS7, PKCS7_free>()},
    {QMCRYPT_HANDLE_PKCS7_SIGNER_INFO, true, nullptr, QMCRYPT_ERR_PEM, true, nullptr,
     codecOf<PKCS7_SIGNER_INFO, d2i_PKCS7_SIGNER_INFO, i2d_PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>()},
    {QMCRYPT_HANDLE_PRIVATE_KEY, true, "RSA PRIVATE KEY;DSA PRIVATE KEY", QMCRYPT_ERR_READ_KEY, true, nullptr, {}},
    {QMCRYPT_HANDLE_PUBLIC_KEY, true, "PUBLIC KEY;RSA PUBLIC KEY;DSA PUBLIC KEY", QMCRYPT_ERR_READ_KEY, true,
     "PUBLIC KEY", {}},
    {QMCRYPT_HANDLE_OCSP_REQUEST, true, "OCSP REQUEST", QMCRYPT_ERR_PEM, true, "OCSP REQUEST",
     codecOf<OCSP_REQUEST, d2i_OCSP_REQUEST, i2d_OCSP_REQUEST, OCSP_REQUEST_free>()},
    {QMCRYPT_HANDLE_OCSP_RESPONSE, true, "OCSP RESPONSE", QMCRYPT_ERR_PEM, true, "OCSP RESPONSE",
     codecOf<OCSP_RESPONSE, d2i_OCSP_RESPONSE, i2d_OCSP_RESPONSE, OCSP_RESPONSE_free>()},
    {QMCRYPT_HANDLE_PKCS12, false, nullptr, QMCRYPT_ERR_READ_PKCS12, false, nullptr,
     codecOf<PKCS12, d2i_PKCS12, i2d_PKCS12, PKCS12_free>()},
    {QMCRYPT_HANDLE_ENCRYPTED_PRIVATE_KEY, true, "ENCRYPTED PRIVATE KEY", QMCRYPT_ERR_READ_KEY, true,
     "ENCRYPTED PRIVATE KEY", codecOf<X509_SIG, d2i_X509_SIG, i2d_X509_SIG, X509_SIG_free>()},
    {QMCRYPT_HANDLE_PRIVATE_KEY_INFO, true, "PRIVATE KEY", QMCRYPT_ERR_READ_KEY, true, "PRIVATE KEY",
     codecOf<PKCS8_PRIV_KEY_INFO, d2i_PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>()},
};
// Must equal the number of QMCryptObjectKind values. kOperations uses this size, and both tables
// are indexed by the same kind order.
constexpr std::size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// No bounds check here. It is reached only through operation tables whose kinds are already in
// range.
const KindInfo& info(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Declared ahead so operationsOf can hand out entry addresses. Those addresses are what
// certificateOf and isKind compare against.
extern const CryptoTypeOperations kOperations[kKindCount];

const CryptoTypeOperations* operationsOf(Kind kind) { return &kOperations[static_cast<std::size_t>(kind)]; }

// Input bytes as DER: the caller's bytes, or the body of their PEM armour.
class DerInput {
 public:
  // Copying is deleted so that a decoded buffer is wiped and freed by one owner only.
  DerInput() = default;
  DerInput(const DerInput&) = delete;
  DerInput& operator=(const DerInput&) = delete;
  // Only the PEM-decoded copy is wiped and freed. Bytes borrowed from the caller are left alone.
  ~DerInput() {
    if (m_decoded.data != nullptr) {
      OPENSSL_cleanse(m_decoded.data, m_decoded.length);  // may be a clear private key
      QMCrypt_FreeBuffer(&m_decoded);
    }
  }

  // Without PEM_IN, the caller's bytes are borrowed and not copied, so they must outlive the
  // parse. With PEM_IN, the armour body is decoded into m_decoded using the kind's accepted
  // labels.
  int take(const KindInfo& kind, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags) {
    if (data == nullptr || length == 0) return QMCRYPT_ERR_BAD_ARGUMENT;
    if ((flags & QMCRYPT_FLAG_PEM_IN) == 0) {
      m_bytes = data;
      m_length = length;
    } else {
      if (!kind.readsPem) return QMCRYPT_ERR_BAD_ARGUMENT;
      if (int rc = QMCrypt_PemDecode(reinterpret_cast<const char*>(data), length, &m_decoded, kind.readLabels))
        return rc;
      m_bytes = m_decoded.data;
      m_length = m_decoded.length;
    }
    // OpenSSL's d2i parsers take a long length, so longer input is refused before the cast.
    if (m_length > LONG_MAX) return QMCRYPT_ERR_BAD_ARGUMENT;
    return 0;
  }

  const unsigned char* bytes() const { return m_bytes; }
  std::size_t length() const { return m_length; }

 private:
  CryptoBuffer m_decoded{0, nullptr};
  const unsigned char* m_bytes = nullptr;
  std::size_t m_length = 0;
};

// The new handle owns the object on success. If the handle cannot be created, the object is
// released here, so the caller never frees it.
int wrapObject(Kind kind, void* object, void (*release)(void*), const CryptoKeyOperations* keyOps,
               CryptoHandle** out) {
  CryptoHandle* handle = nullptr;
  if (QMCrypt_NewHandle(&handle, info(kind).type, object, operationsOf(kind), keyOps) != 0) {
    release(object);
    return QMCRYPT_ERR_NO_MEMORY;
  }
  *out = handle;
  return 0;
}

// Writes DER bytes as DER, labelled PEM or plain base64.
int putDer(const std::uint8_t* der, std::size_t length, CryptoBuffer* out, std::uint32_t flags, const char* label) {
  // The DER path uses a spare zero byte, which keeps an allocated output NUL-terminated.
  if ((flags & QMCRYPT_FLAG_PEM_OUT) == 0) return putOutput(out, der, length, true);
  // PemEncode takes a 32-bit length, so longer DER is refused instead of being truncated.
  if (length > UINT32_MAX) return QMCRYPT_ERR_NO_MEMORY;
  return QMCrypt_PemEncode(der, static_cast<std::uint32_t>(length), out, label);
}

// The path for every table-driven kind. Input is taken as DER or unwrapped from PEM, parsed with
// the kind's codec, and wrapped in a handle. Bytes after the first encoded object are not checked.
int decodeDer(Kind kind, CryptoHandle** out, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags) {
  const KindInfo& k = info(kind);
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  DerInput input;
  if (int rc = input.take(k, data, length, flags)) return rc;
  const unsigned char* cursor = input.bytes();
  void* object = k.codec.parse(&cursor, static_cast<long>(input.length()));
  if (object == nullptr) return k.readError;
  // No key operations are passed, so keyOf returns NULL for these handles.
  return wrapObject(kind, object, k.codec.release, nullptr, out);
}

int encodeDer(Kind kind, CryptoHandle* handle, CryptoBuffer* out, std::uint32_t flags, int labelChoice) {
  const KindInfo& k = info(kind);
  if (handle == nullptr || handle->context == nullptr || out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // Only PKCS#12 has writesPem false.
  if ((flags & QMCRYPT_FLAG_PEM_OUT) != 0 && !k.writesPem) return QMCRYPT_ERR_BAD_ARGUMENT;
  unsigned char* der = nullptr;
  const int length = k.codec.write(handle->context, &der);
  if (length <= 0) return QMCRYPT_ERR_PEM;
  // What is written must read back. OpenSSL keeps some malformed input (an
  // end-of-contents element inside an attribute's set) and writes it in a
  // form it then refuses to read.
  const unsigned char* cursor = der;
  // The fresh encoding must parse again and be consumed exactly. For example, length 300 needs
  // cursor at der + 300, and a parse that stops sooner makes the encoding count as unreadable.
  void* back = k.codec.parse(&cursor, length);
  const bool readable = back != nullptr && cursor == der + length;
  if (back != nullptr) k.codec.release(back);
  if (!readable) {
    // The encoding may hold private key material, so it is wiped before it is freed.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return QMCRYPT_ERR_PEM;
  }
  const char* label = nullptr;
  // labelChoice 0 gives no label. Any other value gives the kind's label, and a Request with
  // QMCRYPT_LABEL_NEW_REQUEST gets the older request label. The label matters only when PEM_OUT is
  // set.
  if (labelChoice != 0) {
    label = k.label;
    if (kind == Kind::Request && labelChoice == QMCRYPT_LABEL_NEW_REQUEST) label = "NEW CERTIFICATE REQUEST";
  }
  const int rc = putDer(der, static_cast<std::size_t>(length), out, flags, label);
  OPENSSL_clear_free(der, static_cast<std::size_t>(length));
  return rc;
}

// Adapts decodeDer to the table's signature. Table-driven kinds take no password, so it is
// ignored.
template <Kind K>
int decodeKind(CryptoHandle** out, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
               const char* /*password*/) {
  return decodeDer(K, out, data, length, flags);
}

template <Kind K>
int encodeKind(CryptoHandle* handle, CryptoBuffer* out, std::uint32_t flags, int labelChoice,
               const char* /*password*/) {
  return encodeDer(K, handle, out, flags, labelChoice);
}

template <Kind K>
void releaseKind(CryptoHandle* handle) {
  // Frees the OpenSSL object with its kind's codec, then frees the handle memory. The key kinds
  // have empty codecs and use releaseKey instead.
  info(K).codec.release(handle->context);
  QMCrypt_Free(handle);
}

// --- keys ---

void releaseKey(CryptoHandle* handle) {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(handle->context));
  QMCrypt_Free(handle);
}

// A release in the void* form that wrapObject expects, for keys.
void releasePkey(void* key) { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

// Uses OpenSSL's decoder framework, which tries every decoder that matches inputType and
// selection. It returns NULL if no decoder matches, the passphrase cannot be set or decoding
// fails.
EVP_PKEY* decodePkey(const char* inputType, int selection, const unsigned char* bytes, std::size_t length,
                     const char* password) {
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(&key, inputType, nullptr, nullptr, selection, nullptr, nullptr);
  if (ctx == nullptr) return nullptr;
  bool ok = OSSL_DECODER_CTX_get_num_decoders(ctx) > 0;
  if (ok && password != nullptr)
    ok = OSSL_DECODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char*>(password),
                                         std::strlen(password)) == 1;
  // OSSL_DECODER_from_data moves bytes and length forward, but only the local copies change.
  if (ok) ok = OSSL_DECODER_from_data(ctx, &bytes, &length) == 1;
  OSSL_DECODER_CTX_free(ctx);
  // EVP_PKEY_free accepts NULL, so this is also correct when the decoder never set key.
  if (!ok) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// Two paths. PEM with a password goes straight to OpenSSL's PEM reader. Anything else goes through
// DerInput and a DER decode with no password, so an encrypted key read without a password fails.
int decodePrivateKey(CryptoHandle** out, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
                     const char* password) {
  const KindInfo& k = info(Kind::PrivateKey);
  if (out == nullptr || data == nullptr || length == 0) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  EVP_PKEY* key = nullptr;
  // This path bypasses QMCrypt_PemDecode, so the kind's label list is not applied here.
  if ((flags & QMCRYPT_FLAG_PEM_IN) != 0 && password != nullptr) {
    // OpenSSL's own PEM reader: it also takes encrypted and PKCS#8 keys.
    key = decodePkey("PEM", EVP_PKEY_KEYPAIR, data, length, password);
  } else {
    DerInput input;
    if (int rc = input.take(k, data, length, flags)) return rc;
    key = decodePkey("DER", EVP_PKEY_KEYPAIR, input.bytes(), input.length(), nullptr);
  }
  // Any decode failure gives the key-read error, whatever the cause.
  if (key == nullptr) return k.readError;
  return wrapObject(Kind::PrivateKey, key, releasePkey, &lockvane::crypto::kPrivateKeyOperations, out);
}

// With PEM_IN, DerInput accepts only the labels listed for this kind. The DER body is decoded with
// a public-key selection.
int decodePublicKey(CryptoHandle** out, const std::uint8_t* data, std::uint32_t length, std::uint32_t flags,
                    const char* /*password*/) {
  const KindInfo& k = info(Kind::PublicKey);
  if (out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  DerInput input;
  if (int rc = input.take(k, data, length, flags)) return rc;
  // SubjectPublicKeyInfo, or an RSA key in its own form as "RSA PUBLIC KEY" holds.
  EVP_PKEY* key = decodePkey("DER", EVP_PKEY_PUBLIC_KEY, input.bytes(), input.length(), nullptr);
  if (key == nullptr) return k.readError;
  return wrapObject(Kind::PublicKey, key, releasePkey, &lockvane::crypto::kPublicKeyOperations, out);
}

// Key bytes written by an encoder: DER or PEM in the key type's own form.
int encodePkey(EVP_PKEY* key, const char* outputType, int selection, const char* structure, const char* cipher,
               const char* password, BUF_MEM** bytes, BIO** sink) {
  // structure selects the output form, for example "type-specific" for the key type's own layout.
  // A missing encoder is reported as a PEM error.
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, outputType, structure, nullptr);
  if (ctx == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  int rc = 0;
  if (OSSL_ENCODER_CTX_get_num_encoders(ctx) == 0) rc = QMCRYPT_ERR_PEM;
  // The passphrase is read only when a cipher is given. A non-NULL cipher therefore needs a
  // non-NULL password.
  if (rc == 0 && cipher != nullptr &&
      (OSSL_ENCODER_CTX_set_cipher(ctx, cipher, nullptr) != 1 ||
       OSSL_ENCODER_CTX_set_passphrase(ctx, reinterpret_cast<const unsigned char*>(password),
                                       std::strlen(password)) != 1))
    rc = QMCRYPT_ERR_PEM;
  if (rc == 0) {
    *sink = BIO_new(BIO_s_mem());
    if (*sink == nullptr) rc = QMCRYPT_ERR_NO_MEMORY;
  }
  // The caller must free *sink even when this fails, because the sink already exists.
  if (rc == 0 && OSSL_ENCODER_to_bio(ctx, *sink) != 1) rc = QMCRYPT_ERR_PEM;
  // *bytes points into memory that the sink owns. It stays valid only until the caller frees the
  // sink.
  if (rc == 0) BIO_get_mem_ptr(*sink, bytes);
  OSSL_ENCODER_CTX_free(ctx);
  return rc;
}

// The cipher of traditional encrypted PEM: DES-EDE3-CBC, or DES-CBC where the
// providers lack it.
const char* pemCipher() {
  // Tries each name in order, and fetches only to test that the cipher is present.
  for (const char* name : {"DES-EDE3-CBC", "DES-CBC"}) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher != nullptr) {
      EVP_CIPHER_free(cipher);
      return name;
    }
  }
  // Clears the errors queued by the failed fetches, so a later error report does not pick them up.
  ERR_clear_error();
  return nullptr;
}

// labelChoice is ignored. The PEM encoder writes the key type's own header.
int encodePrivateKey(CryptoHandle* handle, CryptoBuffer* out, std::uint32_t flags, int /*labelChoice*/,
                     const char* password) {
  if (handle == nullptr || handle->context == nullptr || out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  QMCrypt_Initialize();
  auto* key = static_cast<EVP_PKEY*>(handle->context);
  // PEM_OUT with a NULL password takes the DER path below, and putDer then writes unlabelled
  // base64 because its label is NULL.
  const bool pem = (flags & QMCRYPT_FLAG_PEM_OUT) != 0 && password != nullptr;
  const char* cipher = nullptr;
  // An empty password gives clear PEM. Any other password encrypts with pemCipher, and the call
  // fails as unavailable when neither cipher can be fetched.
  if (pem && password[0] != '\0') {
    cipher = pemCipher();
    if (cipher == nullptr) return QMCRYPT_ERR_UNAVAILABLE;
  }
  BIO* sink = nullptr;
  BUF_MEM* bytes = nullptr;
  int rc = encodePkey(key, pem ? "PEM" : "DER", EVP_PKEY_KEYPAIR, "type-specific", cipher, password, &bytes, &sink);
  if (rc == 0) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data);
    if (pem)
      rc = putOutput(out, data, bytes->length, true);  // NUL-terminated text when allocated
    else
      rc = putDer(data, bytes->length, out, flags, nullptr);
    // The key bytes in the sink are wiped before BIO_free releases them.
    OPENSSL_cleanse(bytes->data, bytes->length);
  }
  // BIO_free accepts NULL, which covers failures that happen before the sink is created.
  BIO_free(sink);
  return rc;
}

// Writes SubjectPublicKeyInfo DER. A non-zero labelChoice picks the "PUBLIC KEY" label for
// PEM_OUT, and 0 gives unlabelled base64.
int encodePublicKey(CryptoHandle* handle, CryptoBuffer* out, std::uint32_t flags, int labelChoice,
                    const char* /*password*/) {
  if (handle == nullptr || handle->context == nullptr || out == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(static_cast<EVP_PKEY*>(handle->context), &der);
  if (length <= 0) return QMCRYPT_ERR_PEM;
  const int rc = putDer(der, static_cast<std::size_t>(length), out, flags, labelChoice != 0 ? "PUBLIC KEY" : nullptr);
  OPENSSL_free(der);
  return rc;
}

using namespace lockvane::crypto;

// Entries follow the QMCryptObjectKind order, the same as kKinds. Fields are encode, decode, sign,
// verify and release. A NULL sign or verify makes the entry points return a handle-type error.
const CryptoTypeOperations kOperations[kKindCount] = {
    {encodeKind<Kind::Certificate>, decodeKind<Kind::Certificate>, signCertificate, verifyCertificate,
     releaseKind<Kind::Certificate>},
    {encodeKind<Kind::Request>, decodeKind<Kind::Request>, signRequest, verifyRequest, releaseKind<Kind::Request>},
    {encodeKind<Kind::Crl>, decodeKind<Kind::Crl>, signCrl, verifyCrl, releaseKind<Kind::Crl>},
    {encodeKind<Kind::Pkcs7>, decodeKind<Kind::Pkcs7>, nullptr, nullptr, releaseKind<Kind::Pkcs7>},
    {encodeKind<Kind::Pkcs7SignerInfo>, decodeKind<Kind::Pkcs7SignerInfo>, nullptr, nullptr,
     releaseKind<Kind::Pkcs7SignerInfo>},
    {encodePrivateKey, decodePrivateKey, nullptr, nullptr, releaseKey},
    {encodePublicKey, decodePublicKey, nullptr, nullptr, releaseKey},
    {encodeKind<Kind::OcspRequest>, decodeKind<Kind::OcspRequest>, signOcspRequest, verifyOcspRequest,
     releaseKind<Kind::OcspRequest>},
    {encodeKind<Kind::OcspResponse>, decodeKind<Kind::OcspResponse>, nullptr, verifyOcspResponse,
     releaseKind<Kind::OcspResponse>},
    {encodeKind<Kind::Pkcs12>, decodeKind<Kind::Pkcs12>, nullptr, nullptr, releaseKind<Kind::Pkcs12>},
    {encodeKind<Kind::EncryptedPrivateKey>, decodeKind<Kind::EncryptedPrivateKey>, nullptr, nullptr,
     releaseKind<Kind::EncryptedPrivateKey>},
    {encodeKind<Kind::PrivateKeyInfo>, decodeKind<Kind::PrivateKeyInfo>, nullptr, nullptr,
     releaseKind<Kind::PrivateKeyInfo>},
};

}  // namespace

namespace lockvane::crypto {

// A certificate is recognised by its operation table address, so only handles made by this code
// match.
X509* certificateOf(CryptoHandle* handle) {
  if (handle == nullptr || handle->typeOps != operationsOf(Kind::Certificate)) return nullptr;
  return static_cast<X509*>(handle->context);
}

// Unlike certificateOf, this also requires a non-NULL context.
bool isKind(CryptoHandle* handle, QMCryptObjectKind kind) {
  return handle != nullptr && handle->typeOps == operationsOf(kind) && handle->context != nullptr;
}

}  // namespace lockvane::crypto

// The only bounds check on a kind. Out-of-range values get NULL, which QMCrypt_ObjectDecode turns
// into a bad argument.
const CryptoTypeOperations* QMCrypt_ObjectOperations(QMCryptObjectKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindCount ? &kOperations[index] : nullptr;
}

// Dispatches by kind, because there is no handle yet. password matters only to the private key
// decoder.
int QMCrypt_ObjectDecode(QMCryptObjectKind kind, CryptoHandle** out, const void* data, std::uint32_t length,
                         std::uint32_t flags, const char* password) {
  const CryptoTypeOperations* ops = QMCrypt_ObjectOperations(kind);
  if (ops == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  return ops->decode(out, static_cast<const std::uint8_t*>(data), length, flags, password);
}

// These entry points dispatch through the handle's own table. A handle with no table, or with no
// entry for the operation, gets a handle-type error.
int QMCrypt_ObjectEncode(CryptoHandle* object, CryptoBuffer* out, std::uint32_t flags, int labelChoice,
                         const char* password) {
  if (object == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (object->typeOps == nullptr || object->typeOps->encode == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return object->typeOps->encode(object, out, flags, labelChoice, password);
}

int QMCrypt_ObjectSign(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest) {
  if (object == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (object->typeOps == nullptr || object->typeOps->sign == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return object->typeOps->sign(object, key, digest);
}

int QMCrypt_ObjectVerify(CryptoHandle* object, CryptoHandle* key) {
  if (object == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  if (object->typeOps == nullptr || object->typeOps->verify == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  return object->typeOps->verify(object, key);
}
