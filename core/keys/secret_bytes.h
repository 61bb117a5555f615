/*
 * Holds N bytes of key material inline. The bytes are zeroed on construction and wiped with
 * OPENSSL_cleanse on destruction or by wipe(). Copying is deleted, so each secret has exactly one
 * holder and is wiped when that holder leaves scope.
 */
#pragma once
// A fixed-size buffer for key material that wipes itself when it goes.
#include <cstddef>
#include <cstring>

#include <openssl/crypto.h>

#include "platform/win32/types.h"

namespace lockvane {

template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() { std::memset(m_bytes, 0, N); }
  ~SecretBytes() { OPENSSL_cleanse(m_bytes, N); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  BYTE* data() { return m_bytes; }
  const BYTE* data() const { return m_bytes; }
  char* chars() { return reinterpret_cast<char*>(m_bytes); }
  const char* chars() const { return reinterpret_cast<const char*>(m_bytes); }
  static constexpr std::size_t size() { return N; }
  void wipe() { OPENSSL_cleanse(m_bytes, N); }

 private:
  BYTE m_bytes[N];
};

}  // namespace lockvane
