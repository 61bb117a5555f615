// Signing and verification of certificates, requests, revocation lists and
// OCSP messages.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "crypto/object_internal.h"

namespace lockvane::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The private key of a key handle for signing: 0, or 5005 / 5006.
int signingKey(CryptoHandle* key, EVP_PKEY** pkey) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // A private key is recognised by its operations table, not by the EVP_PKEY. A public-key handle,
  // or a handle without a key, passed to a sign call therefore fails with QMCRYPT_ERR_HANDLE_TYPE
  // before OpenSSL is reached.
  if (key->keyOps != &kPrivateKeyOperations || key->context == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  *pkey = static_cast<EVP_PKEY*>(key->context);
  return 0;
}

int verifyingKey(CryptoHandle* key, EVP_PKEY** pkey) {
  if (key == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // This mirrors signingKey. Only handles carrying kPublicKeyOperations are accepted, so verifying
  // with a private-key handle fails with QMCRYPT_ERR_HANDLE_TYPE even though its EVP_PKEY could
  // verify.
  if (key->keyOps != &kPublicKeyOperations || key->context == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  *pkey = static_cast<EVP_PKEY*>(key->context);
  return 0;
}

// Signs with the digest's signature algorithm (NULL parameters for RSA) in
// every algorithm identifier of the object.
template <typename T>
int signWith(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest, int (*sign)(T*, EVP_PKEY*, const EVP_MD*)) {
  if (object == nullptr || object->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  EVP_PKEY* pkey = nullptr;
  if (int rc = signingKey(key, &pkey)) return rc;
  QMCrypt_Initialize();
  int rc = 0;
  // When the digest code is unknown, objectDigest returns null and leaves an error in rc, which is
  // passed back unchanged.
  const EVP_MD* md = objectDigest(digest, &rc);
  if (md == nullptr) return rc;
  // The OpenSSL sign functions return the signature length, or 0 on failure. Testing for <= 0
  // turns every failure into QMCRYPT_ERR_SIGN.
  if (sign(static_cast<T*>(object->context), pkey, md) <= 0) return QMCRYPT_ERR_SIGN;
  return 0;
}

template <typename T>
int verifyWith(CryptoHandle* object, CryptoHandle* key, int (*verify)(T*, EVP_PKEY*)) {
  if (object == nullptr || object->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  EVP_PKEY* pkey = nullptr;
  if (int rc = verifyingKey(key, &pkey)) return rc;
  // Only 1 counts as a match. Both 0 (bad signature) and negative values (errors) become
  // QMCRYPT_ERR_VERIFY.
  return verify(static_cast<T*>(object->context), pkey) == 1 ? 0 : QMCRYPT_ERR_VERIFY;
}

// --- DER of OCSP requests, whose signature OpenSSL offers no access to ---

struct Tlv {
  std::uint8_t tag = 0;
  const std::uint8_t* begin = nullptr;  // the header's first byte
  const std::uint8_t* content = nullptr;
  std::size_t length = 0;  // of the content
  // The whole element is header plus content. Example: for the header 30 82 01 0A, content - begin
  // is 4 and the content is 0x010A = 266 bytes, so size() is 270.
  std::size_t size() const { return static_cast<std::size_t>(content - begin) + length; }
  const std::uint8_t* end() const { return content + length; }
};

// Reads one element of definite length with a one-byte tag.
bool readTlv(const std::uint8_t* p, const std::uint8_t* end, Tlv* tlv) {
  // Fewer than two bytes fails, and so does a high-tag-number form (low five bits all set), since
  // only one-byte tags are parsed.
  if (end - p < 2 || (p[0] & 0x1F) == 0x1F) return false;
  const std::uint8_t* q = p + 2;
  std::size_t length = p[1];
  // Long form. For 82 01 0A, count is 2 and length becomes 0x010A. A count of 0 (indefinite
  // length) is refused, and so is a count above 4.
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || static_cast<std::size_t>(end - q) < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | *q++;
  }
  // The content must lie wholly before end, so a successful Tlv never points past the buffer.
  if (static_cast<std::size_t>(end - q) < length) return false;
  tlv->tag = p[0];
  tlv->begin = p;
  tlv->content = q;
  tlv->length = length;
  return true;
}

void appendTlv(Bytes& out, std::uint8_t tag, const Bytes& content) {
  out.push_back(tag);
  const std::size_t length = content.size();
  // Short form below 128. Otherwise a minimal big-endian length follows a count byte. For example,
  // 300 bytes of content gives the header 82 01 2C.
  if (length < 0x80) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else {
    int count = 0;
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++count;
    out.push_back(static_cast<std::uint8_t>(0x80 | count));
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  }
  out.insert(out.end(), content.begin(), content.end());
}

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kBitString = 0x03;
// Context-specific constructed [0]. It wraps both the optional signature of an OCSPRequest and the
// optional certificates inside that signature.
constexpr std::uint8_t kExplicit0 = 0xA0;

// An OCSPRequest split into its parts: tbsRequest and, when signed, the
// signature's algorithm, bit string and certificates.
struct OcspRequestParts {
  // Owns the encoded request. Every Tlv below points into these bytes, so they are valid only
  // while parts lives and der is left unchanged.
  Bytes der;
  Tlv tbs;
  bool signedRequest = false;
  Tlv algorithm;
  Tlv signature;
  std::vector<Tlv> certs;
};

bool splitRequest(OCSP_REQUEST* request, OcspRequestParts* parts) {
  unsigned char* der = nullptr;
  const int length = i2d_OCSP_REQUEST(request, &der);
  if (length <= 0) return false;
  parts->der.assign(der, der + length);
  OPENSSL_free(der);
  const std::uint8_t* end = parts->der.data() + parts->der.size();
  Tlv outer;
  if (!readTlv(parts->der.data(), end, &outer) || outer.tag != kSequence) return false;
  if (!readTlv(outer.content, outer.end(), &parts->tbs)) return false;
  Tlv wrapper;
  // Nothing follows tbsRequest, so the request is unsigned. This still counts as a successful
  // split.
  if (parts->tbs.end() == outer.end()) return true;
  // A trailing element that does not read as [0] also leaves the request counted as unsigned.
  if (!readTlv(parts->tbs.end(), outer.end(), &wrapper) || wrapper.tag != kExplicit0) return true;
  Tlv sig;
  // Once a [0] wrapper is present, a malformed signature SEQUENCE, algorithm or BIT STRING makes
  // the whole split fail.
  if (!readTlv(wrapper.content, wrapper.end(), &sig) || sig.tag != kSequence) return false;
  if (!readTlv(sig.content, sig.end(), &parts->algorithm)) return false;
  if (!readTlv(parts->algorithm.end(), sig.end(), &parts->signature) || parts->signature.tag != kBitString)
    return false;
  parts->signedRequest = true;
  Tlv certsWrapper;
  Tlv list;
  // Certificates are optional. When present, each element of the inner sequence is recorded by its
  // bounds, stopping at the first element that does not read.
  if (parts->signature.end() < sig.end() && readTlv(parts->signature.end(), sig.end(), &certsWrapper) &&
      certsWrapper.tag == kExplicit0 && readTlv(certsWrapper.content, certsWrapper.end(), &list)) {
    const std::uint8_t* p = list.content;
    Tlv cert;
    while (p < list.end() && readTlv(p, list.end(), &cert)) {
      parts->certs.push_back(cert);
      p = cert.end();
    }
  }
  return true;
}

// The message's signer: the first certificate that issued none of the
// message's certificates, a self-signed one counting as its own issuer.
X509* findSigner(const STACK_OF(X509) * certs) {
  // This is a quadratic scan. Example: for a leaf and the CA that issued it, the CA is skipped
  // because it issued the leaf, and the leaf is returned. A self-signed certificate matches itself
  // at j == i, so it is never chosen. An empty or null stack gives null.
  const int count = sk_X509_num(certs);
  for (int i = 0; i < count; ++i) {
    X509* candidate = sk_X509_value(certs, i);
    bool issuedOne = false;
    for (int j = 0; j < count && !issuedOne; ++j)
      issuedOne = X509_check_issued(candidate, sk_X509_value(certs, j)) == X509_V_OK;
    if (!issuedOne) return candidate;
  }
  return nullptr;
}

// The signer's public key: from the certificate handle given, else from the
// message's certificates.
int ocspSignerKey(CryptoHandle* given, const STACK_OF(X509) * certs, EVP_PKEY** key) {
  X509* signer = nullptr;
  if (given != nullptr) {
    // A handle that is not a certificate fails with QMCRYPT_ERR_HANDLE_TYPE rather than falling
    // back to the message's certificates.
    signer = certificateOf(given);
    if (signer == nullptr) return QMCRYPT_ERR_HANDLE_TYPE;
  } else {
    signer = findSigner(certs);
  }
  if (signer == nullptr) return QMCRYPT_ERR_OCSP_NO_SIGNER;
  *key = X509_get0_pubkey(signer);
  return *key != nullptr ? 0 : QMCRYPT_ERR_OPENSSL;
}

// Owns the stack and every certificate pushed onto it; both are freed on scope exit. A failed
// allocation leaves certs null, which the caller checks.
struct CertStack {
  STACK_OF(X509) * certs = sk_X509_new_null();
  ~CertStack() { sk_X509_pop_free(certs, X509_free); }
};

}  // namespace

// The six sign and verify entry points bind the generic helpers to OpenSSL's per-type functions.
// The template argument fixes how the handle's context is cast.
int signCertificate(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest) {
  return signWith<X509>(object, key, digest, X509_sign);
}

int verifyCertificate(CryptoHandle* object, CryptoHandle* key) { return verifyWith<X509>(object, key, X509_verify); }

int signRequest(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest) {
  return signWith<X509_REQ>(object, key, digest, X509_REQ_sign);
}

int verifyRequest(CryptoHandle* object, CryptoHandle* key) {
  return verifyWith<X509_REQ>(object, key, X509_REQ_verify);
}

int signCrl(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest) {
  return signWith<X509_CRL>(object, key, digest, X509_CRL_sign);
}

int verifyCrl(CryptoHandle* object, CryptoHandle* key) { return verifyWith<X509_CRL>(object, key, X509_CRL_verify); }

// The request gets a new signature (without certificates) over its tbsRequest.
int signOcspRequest(CryptoHandle* object, CryptoHandle* key, std::uint32_t digest) {
  if (object == nullptr || object->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  EVP_PKEY* pkey = nullptr;
  if (int rc = signingKey(key, &pkey)) return rc;
  QMCrypt_Initialize();
  int rc = 0;
  const EVP_MD* md = objectDigest(digest, &rc);
  if (md == nullptr) return rc;

  // Only the tbsRequest bytes are reused, exactly as encoded. Any earlier signature and its
  // certificates are dropped.
  OcspRequestParts parts;
  if (!splitRequest(static_cast<OCSP_REQUEST*>(object->context), &parts)) return QMCRYPT_ERR_SIGN;
  int signatureNid = NID_undef;
  // The signature OID is chosen from the digest and the key algorithm, e.g. SHA-256 with an RSA
  // key gives sha256WithRSAEncryption. A pair with no registered OID fails as a sign error.
  if (OBJ_find_sigid_by_algs(&signatureNid, EVP_MD_get_type(md), EVP_PKEY_get_base_id(pkey)) != 1)
    return QMCRYPT_ERR_SIGN;

  Bytes algorithm;
  {
    X509_ALGOR* alg = X509_ALGOR_new();
    if (alg == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    // RSA algorithm identifiers carry explicit NULL parameters. For other key types the parameters
    // are left absent.
    X509_ALGOR_set0(alg, OBJ_nid2obj(signatureNid), isRsaKey(pkey) ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
    unsigned char* der = nullptr;
    const int length = i2d_X509_ALGOR(alg, &der);
    X509_ALGOR_free(alg);
    if (length <= 0) return QMCRYPT_ERR_NO_MEMORY;
    algorithm.assign(der, der + length);
    OPENSSL_free(der);
  }

  // The first byte of BIT STRING content counts the unused bits, which is always 0 for a
  // signature.
  Bytes bits(1, 0);  // no unused bits
  {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return QMCRYPT_ERR_NO_MEMORY;
    std::size_t length = 0;
    // The first call with no output only reports the maximum length. The second call writes the
    // signature and sets length to the real size. The resize then trims any slack, since DSA or
    // ECDSA signatures vary in length.
    bool ok = EVP_DigestSignInit(ctx, nullptr, md, nullptr, pkey) == 1 &&
              EVP_DigestSign(ctx, nullptr, &length, parts.tbs.begin, parts.tbs.size()) == 1;
    if (ok) {
      bits.resize(1 + length);
      ok = EVP_DigestSign(ctx, bits.data() + 1, &length, parts.tbs.begin, parts.tbs.size()) == 1;
      bits.resize(1 + length);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) return QMCRYPT_ERR_SIGN;
  }

  // The message is built inside out: SEQUENCE { algorithm, BIT STRING } is wrapped in [0] and
  // appended to the tbsRequest bytes, and everything goes inside the outer SEQUENCE. Each
  // appendTlv computes its length from the finished content.
  Bytes signature = algorithm;
  appendTlv(signature, kBitString, bits);
  Bytes signatureSeq;
  appendTlv(signatureSeq, kSequence, signature);
  Bytes body(parts.tbs.begin, parts.tbs.end());
  appendTlv(body, kExplicit0, signatureSeq);
  Bytes der;
  appendTlv(der, kSequence, body);

  const unsigned char* cursor = der.data();
  // The old request is freed and replaced only after the new DER parses. Every earlier failure
  // leaves the handle holding its original request.
  OCSP_REQUEST* signedRequest = d2i_OCSP_REQUEST(nullptr, &cursor, static_cast<long>(der.size()));
  if (signedRequest == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  OCSP_REQUEST_free(static_cast<OCSP_REQUEST*>(object->context));
  object->context = signedRequest;
  return 0;
}

int verifyOcspRequest(CryptoHandle* object, CryptoHandle* signer) {
  if (object == nullptr || object->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  OcspRequestParts parts;
  // A request that cannot be encoded or split fails as an OpenSSL error, not as a signature error.
  if (!splitRequest(static_cast<OCSP_REQUEST*>(object->context), &parts)) return QMCRYPT_ERR_OPENSSL;
  if (!parts.signedRequest) return QMCRYPT_ERR_OCSP_NO_SIGNATURE;

  CertStack certs;
  if (certs.certs == nullptr) return QMCRYPT_ERR_NO_MEMORY;
  for (const Tlv& cert : parts.certs) {
    const unsigned char* cursor = cert.begin;
    X509* x = d2i_X509(nullptr, &cursor, static_cast<long>(cert.size()));
    // Embedded certificates that do not parse are skipped. When a push fails the stack has not
    // taken the certificate, so it is freed here.
    if (x != nullptr && sk_X509_push(certs.certs, x) == 0) X509_free(x);
  }
  EVP_PKEY* key = nullptr;
  // With no signer handle, the key is borrowed from one of the certificates in certs. That stays
  // valid until this function returns.
  if (int rc = ocspSignerKey(signer, certs.certs, &key)) return rc;

  // The three parts are decoded again from their own bytes. ASN1_item_verify re-encodes the
  // decoded tbsRequest and checks the signature over it with the named algorithm.
  const unsigned char* cursor = parts.tbs.begin;
  OCSP_REQINFO* tbs = d2i_OCSP_REQINFO(nullptr, &cursor, static_cast<long>(parts.tbs.size()));
  cursor = parts.algorithm.begin;
  X509_ALGOR* algorithm = d2i_X509_ALGOR(nullptr, &cursor, static_cast<long>(parts.algorithm.size()));
  cursor = parts.signature.begin;
  ASN1_BIT_STRING* signature = d2i_ASN1_BIT_STRING(nullptr, &cursor, static_cast<long>(parts.signature.size()));
  // A decode failure and a mismatch both give QMCRYPT_ERR_SIGN. The three frees below run on every
  // path.
  const bool good = tbs != nullptr && algorithm != nullptr && signature != nullptr &&
                    ASN1_item_verify(ASN1_ITEM_rptr(OCSP_REQINFO), algorithm, signature, tbs, key) == 1;
  OCSP_REQINFO_free(tbs);
  X509_ALGOR_free(algorithm);
  ASN1_BIT_STRING_free(signature);
  return good ? 0 : QMCRYPT_ERR_SIGN;
}

int verifyOcspResponse(CryptoHandle* object, CryptoHandle* signer) {
  if (object == nullptr || object->context == nullptr) return QMCRYPT_ERR_BAD_ARGUMENT;
  // The mark lets the errors raised by OCSP_response_get1_basic be read and then dropped. On
  // success the mark is only cleared, so the error queue is otherwise unchanged.
  ERR_set_mark();
  OCSP_BASICRESP* basic = OCSP_response_get1_basic(static_cast<OCSP_RESPONSE*>(object->context));
  if (basic == nullptr) {
    const unsigned long error = ERR_peek_last_error();
    ERR_pop_to_mark();
    // The reason is mapped as follows: no response bytes gives NO_RESPONSE, a response type other
    // than basic gives NOT_BASIC, and any other failure, such as bad DER, gives BAD_BASIC.
    if (ERR_GET_LIB(error) == ERR_LIB_OCSP && ERR_GET_REASON(error) == OCSP_R_NO_RESPONSE_DATA)
      return QMCRYPT_ERR_OCSP_NO_RESPONSE;
    if (ERR_GET_LIB(error) == ERR_LIB_OCSP && ERR_GET_REASON(error) == OCSP_R_NOT_BASIC_RESPONSE)
      return QMCRYPT_ERR_OCSP_NOT_BASIC;
    return QMCRYPT_ERR_OCSP_BAD_BASIC;
  }
  ERR_clear_last_mark();

  int rc = 0;
  const ASN1_OCTET_STRING* signature = OCSP_resp_get0_signature(basic);
  EVP_PKEY* key = nullptr;
  // A missing or zero-length signature counts as an unsigned response.
  if (signature == nullptr || ASN1_STRING_length(signature) == 0)
    rc = QMCRYPT_ERR_OCSP_NO_SIGNATURE;
  else
    rc = ocspSignerKey(signer, OCSP_resp_get0_certs(basic), &key);
  // Only the signature over ResponseData is checked, with the response's own algorithm. The
  // signer's certificate chain and validity are not examined here.
  if (rc == 0 && ASN1_item_verify(ASN1_ITEM_rptr(OCSP_RESPDATA), OCSP_resp_get0_tbs_sigalg(basic), signature,
                                  OCSP_resp_get0_respdata(basic), key) != 1)
    rc = QMCRYPT_ERR_SIGN;
  OCSP_BASICRESP_free(basic);
  return rc;
}

}  // namespace lockvane::crypto
