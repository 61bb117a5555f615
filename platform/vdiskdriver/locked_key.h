#pragma once
// Key bytes the driver holds while a disk is open: kept out of swap and wiped
// when the disk closes.
#include <cstddef>
#include <cstdint>

namespace lockvane::vdiskdriver {

class LockedKey {
 public:
  explicit LockedKey(std::size_t size);
  ~LockedKey();
  LockedKey(const LockedKey&) = delete;
  LockedKey& operator=(const LockedKey&) = delete;

  std::uint8_t* data() { return m_bytes; }
  const std::uint8_t* data() const { return m_bytes; }
  std::size_t size() const { return m_size; }
  // False when the pages could not be locked (RLIMIT_MEMLOCK); the key is
  // still usable and still wiped.
  bool locked() const { return m_locked; }

 private:
  std::uint8_t* m_bytes;
  std::size_t m_size;
  bool m_locked;
};

}  // namespace lockvane::vdiskdriver
