#pragma once
// The few cipher calls the cloud side makes: AES-256 without padding, SHA-1
// and random bytes. Results are 0 or the crypto wrapper's 50xx code.
#include <cstddef>
#include <cstdint>

namespace lockvane::cloud {

constexpr int kErrBadArgument = 5005;  // QMCRYPT_ERR_BAD_ARGUMENT

enum class AesMode { kEcb, kCbcZeroIv };

// Encrypts or decrypts len bytes (a multiple of 16) under a 32-byte key into
// out, which may equal in. out is written only on success.
int aes256(bool encrypt, AesMode mode, const std::uint8_t key[32], const std::uint8_t* in,
           std::size_t len, std::uint8_t* out);

// SHA-1 of len bytes into digest[20].
int sha1(const std::uint8_t* in, std::size_t len, std::uint8_t digest[20]);

// Fills out with len bytes from the operating system's generator; false on
// failure (out is then zeroed).
bool randomBytes(std::uint8_t* out, std::size_t len);

}  // namespace lockvane::cloud
