#pragma once
// Cipher 2 of the virtual-disk driver: AES-256-XTS over 512-byte sectors, the
// sector number (little-endian) as the tweak, under a 64-byte key derived
// from the caller's 32-byte key.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vdiskdriver/locked_key.h"

namespace lockvane::vdiskdriver {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kBoxKeySize = 32;
constexpr std::size_t kXtsKeySize = 64;

// HKDF-SHA256 of the box key into the two XTS halves. Returns false when
// OpenSSL fails or the halves come out equal (XTS needs them distinct).
bool DeriveXtsKey(const std::uint8_t* boxKey, std::size_t boxKeyLength, LockedKey& xtsKey);

class XtsSectorCipher {
 public:
  XtsSectorCipher();
  ~XtsSectorCipher();
  XtsSectorCipher(const XtsSectorCipher&) = delete;
  XtsSectorCipher& operator=(const XtsSectorCipher&) = delete;

  // Takes a 64-byte XTS key (key 1 then key 2). False on a bad key.
  bool setKey(const std::uint8_t* xtsKey, std::size_t length);

  // One data unit of `length` bytes (at least 16) under tweak `unit`.
  bool encryptUnit(std::uint64_t unit, const std::uint8_t* in, std::uint8_t* out, std::size_t length);
  bool decryptUnit(std::uint64_t unit, const std::uint8_t* in, std::uint8_t* out, std::size_t length);

  // `count` whole sectors starting at sector `first`, in place.
  bool encryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count);
  bool decryptSectors(std::uint64_t first, std::uint8_t* data, std::size_t count);
  // The same from `in` to `out` (the same or not overlapping at all): no
  // copy of the plaintext is needed to keep it.
  bool encryptSectors(std::uint64_t first, const std::uint8_t* in, std::uint8_t* out, std::size_t count);

  // Ciphers keyed from now on leave the processor's wide AES instructions
  // unused even where it has them, so both ways can be checked on one
  // machine.
  static void UsePortableCodeOnly(bool portable);

 private:
  bool runSectors(bool encrypt, std::uint64_t first, const std::uint8_t* in, std::uint8_t* out, std::size_t count);

  struct Contexts;
  std::unique_ptr<Contexts> m_ctx;
};

}  // namespace lockvane::vdiskdriver
