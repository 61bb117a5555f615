#pragma once
// An in-memory key access backend for tests: several keys with their hidden
// areas, injected failures, and counts of opened and freed contexts so a
// test can show that every path frees what it opened.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pendlink/pendlink.h"

namespace lockvane::pendlink {

struct MemoryKey {
  char letter = 'E';
  std::string serial;
  std::size_t sectors = 16;
  // What a successful read answers: 1, or 2 for a device whose reads return 2.
  BYTE readResult = 1;
  bool failReads = false;
  // Writes that succeed before every later write fails; -1 never fails.
  int writesBeforeFailure = -1;
  // Writes to this sector fail; -1 for none.
  long failWriteSector = -1;
};

class MemoryBackend : public Backend, public std::enable_shared_from_this<MemoryBackend> {
 public:
  // With an access key given, sector access works only after a context set
  // exactly that key; an empty one accepts any.
  explicit MemoryBackend(std::vector<BYTE> accessKey = {});

  // Adds a key with a zeroed hidden area; returns its index.
  std::size_t addKey(const MemoryKey& key);
  std::size_t keyCount() const;
  // Settings of a key (failure switches may be changed between calls).
  MemoryKey& key(std::size_t index);

  std::vector<BYTE> sector(std::size_t key, DWORD sector) const;
  void setSector(std::size_t key, DWORD sector, const std::vector<BYTE>& data);
  std::size_t writeCount(std::size_t key) const;
  // Sectors written to a key, in order.
  std::vector<DWORD> writtenSectors(std::size_t key) const;

  std::size_t opens() const;
  std::size_t frees() const;
  // The access key last set by any context (empty when none was).
  std::vector<BYTE> lastAccessKey() const;

  std::unique_ptr<Session> open(int mode) override;

 private:
  friend class MemorySession;
  struct Key {
    MemoryKey settings;
    std::vector<BYTE> area;
    std::size_t writes = 0;
    std::vector<DWORD> written;
  };
  mutable std::mutex m_lock;
  std::vector<BYTE> m_accessKey;
  std::vector<BYTE> m_lastAccessKey;
  std::vector<Key> m_keys;
  std::size_t m_opens = 0;
  std::size_t m_frees = 0;
};

}  // namespace lockvane::pendlink
