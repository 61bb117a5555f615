/*
 * Allocates zero-filled key bytes and tries to mlock them; the destructor wipes them, unlocks only
 * if locking succeeded, then frees them.
 */
#include "platform/vdiskdriver/locked_key.h"

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <new>

namespace lockvane::vdiskdriver {

LockedKey::LockedKey(std::size_t size)
    : m_bytes(new std::uint8_t[size]()), m_size(size), m_locked(mlock(m_bytes, size) == 0) {}

LockedKey::~LockedKey() {
  OPENSSL_cleanse(m_bytes, m_size);
  if (m_locked) munlock(m_bytes, m_size);
  delete[] m_bytes;
}

}  // namespace lockvane::vdiskdriver
