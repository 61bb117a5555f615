#pragma once
// The deciphered view of a container: one FUSE file system holding a single
// file "disk" whose bytes are the container's [0, size) deciphered sector by
// sector. The container's trailer lies beyond size and is never reachable.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vdiskdriver/locked_key.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"

struct fuse;

namespace lockvane::vdiskdriver {

class BlockView {
 public:
  // container: an open descriptor (kept open by the caller); xtsKey: null for
  // a disk in the clear. writeback: the kernel may hold written pages and
  // write them to the container later; without it every write reaches the
  // container before it is acknowledged.
  BlockView(int container, std::uint64_t size, const LockedKey* xtsKey, bool readOnly, bool writeback = true);
  ~BlockView();
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;

  // Mounts on folder and serves from a thread of its own.
  bool start(const std::string& folder);
  void stop();
  // Takes the view off its folder at once while it goes on serving what is
  // open there (nothing reaches it by its path any more); stop() ends it.
  void detach();
  bool detached() const { return m_detached; }
  std::string filePath() const { return m_folder + "/disk"; }

  // Direct access for the driver itself (never through FUSE, so the daemon
  // cannot wait on its own loop). Both return bytes done or -errno.
  long read(std::uint64_t offset, std::uint8_t* out, std::size_t length);
  long write(std::uint64_t offset, const std::uint8_t* in, std::size_t length);

  // Makes what was written durable on the container's disk; 0 or -errno.
  int sync();
  // The errno of the first write to the container that failed since the
  // last call (0 when none), and forgets it. With writeback the kernel drops
  // pages whose write failed, so such a failure is data lost.
  int takeWriteError();

  bool writeback() const { return m_writeback; }
  std::uint64_t size() const { return m_size; }
  bool readOnly() const { return m_readOnly; }

 private:
  std::unique_ptr<XtsSectorCipher> takeCipher();
  void giveCipher(std::unique_ptr<XtsSectorCipher> cipher);
  bool transformSectors(bool encrypt, std::uint64_t firstSector, std::uint8_t* data, std::size_t count);

  int m_container;
  std::uint64_t m_size;
  const LockedKey* m_key;
  bool m_readOnly;
  bool m_writeback;
  std::atomic<int> m_writeError{0};
  std::string m_folder;
  fuse* m_fuse = nullptr;
  bool m_detached = false;
  std::thread m_loop;
  std::shared_mutex m_io;  // exclusive for partial sectors, which are read, patched and rewritten
  std::mutex m_poolMutex;
  std::vector<std::unique_ptr<XtsSectorCipher>> m_pool;  // one per concurrent request
};

}  // namespace lockvane::vdiskdriver
