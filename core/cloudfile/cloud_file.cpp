/*
 * Builds and reads the 257-byte cloud file header and ciphers file content. A header is made from
 * a box key, a file key and 32 random bytes: the random bytes are enciphered under the file key
 * and hashed into a 10-byte check value, and the file key is wrapped under the box key. Reading
 * unwraps the key and recomputes the check to tell a header of this box from anything else.
 * Content is XORed with AES-256 counter-mode output under the file key, 4096 bytes long and
 * repeated along the content, so any piece can be ciphered from its content offset alone.
 */
#include "core/cloudfile/cloud_file.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "core/cloudfile/cloud_cipher.h"

namespace lockvane::cloud {

namespace {
constexpr int kErrRandom = 5001;  // QMCRYPT_ERR_OPENSSL: the generator failed
constexpr char kMagic[] = "QM_LOCKVANE_4";

// Picks of the check value out of the 20-byte digest; an index may repeat.
constexpr std::uint8_t kCheckPicks[kCloudCheckSize] = {3, 17, 8, 12, 0, 19, 5, 12, 9, 14};
}  // namespace

void CloudKeystreamPrefix(std::uint8_t prefix[8]) {
  // Derived, not stored: the same eight bytes in every program.
  for (unsigned i = 0; i < 8; ++i) prefix[i] = static_cast<std::uint8_t>(0x5A + 0x3B * (i + 1));
}

CloudKeystream::~CloudKeystream() { wipe(); }

void CloudKeystream::wipe() { OPENSSL_cleanse(m_stream, sizeof m_stream); }

int CloudKeystream::derive(const std::uint8_t fileKey[kCloudKeySize]) {
  // Counter blocks: the prefix, then the block number big-endian.
  std::uint8_t* blocks = m_stream;
  std::uint8_t prefix[8];
  CloudKeystreamPrefix(prefix);
  // 4096 bytes make 256 counter blocks; block 1, for example, is the prefix followed by 00 00 00
  // 00 00 00 00 01.
  for (std::size_t i = 0; i < kCloudKeystreamSize / 16; ++i) {
    std::uint8_t* block = blocks + i * 16;
    std::memcpy(block, prefix, 8);
    for (int b = 0; b < 8; ++b) block[8 + b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) >> (56 - 8 * b));
  }
  // ECB over counter blocks, in place, is counter mode: the result equals AES-256-CTR with the
  // prefix and eight zero bytes as IV, which the tests check against openssl.
  const int rc = aes256(true, AesMode::kEcb, fileKey, blocks, kCloudKeystreamSize, m_stream);
  if (rc != 0) {
    wipe();
    return rc;
  }
  // The second copy lets apply read up to 4096 bytes from any index below 4096 without wrapping.
  std::memcpy(m_stream + kCloudKeystreamSize, m_stream, kCloudKeystreamSize);
  return 0;
}

void CloudKeystream::apply(std::uint64_t position, std::uint8_t* buffer, std::size_t length) const {
  // Example: position 4095 and length 2 give index 4095, so bytes 4095 and 4096 are read, and byte
  // 4096 is the copy of byte 0.
  std::size_t index = static_cast<std::size_t>(position % kCloudKeystreamSize);
  while (length > 0) {
    const std::size_t run = std::min(length, kCloudKeystreamSize);
    const std::uint8_t* stream = m_stream + index;
    std::size_t i = 0;
    // Eight bytes at a time; memcpy keeps unaligned buffers defined.
    for (; i + 8 <= run; i += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, buffer + i, 8);
      std::memcpy(&b, stream + i, 8);
      a ^= b;
      std::memcpy(buffer + i, &a, 8);
    }
    for (; i < run; ++i) buffer[i] ^= stream[i];
    buffer += run;
    length -= run;
    // run is 4096 unless this was the last piece, so index stays put.
  }
}

bool DrawCloudFileKey(std::uint8_t fileKey[kCloudKeySize]) {
  return randomBytes(fileKey, kCloudKeySize);
}

CloudHeaderCheck CheckCloudFileHeader(const std::uint8_t boxKey[kCloudKeySize],
                                      const std::uint8_t* header, std::size_t length,
                                      std::uint8_t fileKey[kCloudKeySize]) {
  using L = CloudFileHeaderLayout;
  if (header == nullptr || length < kCloudFileHeaderSize) return CloudHeaderCheck::kNotCloudFile;
  if (std::memcmp(header + L::kMagic, kMagic, L::kMagicCompared) != 0)
    return CloudHeaderCheck::kNotCloudFile;
  std::uint8_t key[kCloudKeySize];
  std::uint8_t check[kCloudCheckSize];
  CloudHeaderCheck result = CloudHeaderCheck::kWrongKey;
  // A failing unwrap, a failing check computation and a mismatch all give kWrongKey. CRYPTO_memcmp
  // takes the same time wherever the bytes differ. Version, format and the tail are not checked.
  if (aes256(false, AesMode::kCbcZeroIv, boxKey, header + L::kWrappedFileKey, kCloudKeySize, key) == 0 &&
      ComputeKeyCheckValue(key, header + L::kRandom, check) == 0 &&
      CRYPTO_memcmp(check, header + L::kCheck, kCloudCheckSize) == 0) {
    std::memcpy(fileKey, key, kCloudKeySize);
    result = CloudHeaderCheck::kValid;
  }
  // The unwrapped key is wiped on every path; fileKey was written only in the valid case.
  OPENSSL_cleanse(key, sizeof key);
  return result;
}

}  // namespace lockvane::cloud

using namespace lockvane::cloud;

int ComputeKeyCheckValue(const BYTE fileKey[32], const BYTE random[32], BYTE check[10]) {
  if (fileKey == nullptr || random == nullptr || check == nullptr) return kErrBadArgument;
  std::uint8_t enciphered[32];
  int rc = aes256(true, AesMode::kCbcZeroIv, fileKey, random, sizeof enciphered, enciphered);
  if (rc != 0) return rc;
  std::uint8_t digest[20];
  rc = sha1(enciphered, sizeof enciphered, digest);
  if (rc != 0) return rc;
  // Each check byte is the digest byte that kCheckPicks names, e.g. check[0] = digest[3] and
  // check[1] = digest[17].
  for (std::size_t k = 0; k < kCloudCheckSize; ++k) check[k] = digest[kCheckPicks[k]];
  return 0;
}

int CreateCloudFileHeader(const BYTE boxKey[32], const BYTE fileKey[32], BYTE* header) {
  if (boxKey == nullptr || fileKey == nullptr || header == nullptr) return kErrBadArgument;
  BYTE random[32];
  // On a generator failure the header's first 93 bytes are zeroed and 5001 is returned.
  int rc = randomBytes(random, sizeof random) ? 0 : kErrRandom;
  if (rc == 0) rc = CreateCloudFileHeaderWithRandom(boxKey, fileKey, random, header);
  else std::memset(header, 0, CloudFileHeaderLayout::kTail);
  OPENSSL_cleanse(random, sizeof random);
  return rc;
}

int CreateCloudFileHeaderWithRandom(const BYTE boxKey[32], const BYTE fileKey[32], const BYTE random[32],
                                    BYTE* header) {
  using L = CloudFileHeaderLayout;
  if (boxKey == nullptr || fileKey == nullptr || random == nullptr || header == nullptr) return kErrBadArgument;
  // Bytes 93 to 256 are never written, hence the zero-filled header the caller passes. This
  // zeroing also supplies the three zero bytes after the 13 magic characters.
  std::memset(header, 0, L::kTail);
  header[L::kVersion] = 1;
  std::memcpy(header + L::kMagic, kMagic, sizeof kMagic - 1);
  header[L::kFormat] = 4;
  header[L::kReserved] = 0;
  std::memcpy(header + L::kRandom, random, 32);
  // The check is computed from the random bytes just copied into the header.
  int rc = ComputeKeyCheckValue(fileKey, header + L::kRandom, header + L::kCheck);
  if (rc == 0) rc = aes256(true, AesMode::kCbcZeroIv, boxKey, fileKey, kCloudKeySize, header + L::kWrappedFileKey);
  if (rc != 0) std::memset(header, 0, L::kTail);
  return rc;
}

int ApplyCloudKeystream(const BYTE fileKey[32], LONGLONG position, BYTE* buffer, DWORD length) {
  // Every rejected argument returns before any byte of buffer changes.
  if (fileKey == nullptr || buffer == nullptr || length == 0 || position < 0) return kErrBadArgument;
  // Each call derives a fresh stream, 256 AES blocks, and the destructor wipes it on return.
  CloudKeystream stream;
  const int rc = stream.derive(fileKey);
  if (rc == 0) stream.apply(static_cast<std::uint64_t>(position), buffer, length);
  return rc;
}
