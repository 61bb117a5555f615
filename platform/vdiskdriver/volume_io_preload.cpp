// Loaded into the ntfs-3g that serves a box whose container's drive cannot
// hold the rest of the container. ntfs-3g's reads and writes of the disk
// (the view file) land here and go straight to the container, deciphered and
// enciphered in this process: one file system between the person and the
// container instead of two, and no round trip through the driver's FUSE view
// for every small write ntfs-3g makes.
//
// A write is acknowledged only after the container holds room for it: the
// blocks it touches are allocated (fallocate) first, so a full drive answers
// "no space" to the writer at once and nothing acknowledged can fail later
// for want of room. The plaintext then waits in a cache of 4 KiB blocks,
// where ntfs-3g's many rewrites of the same metadata blocks meet, and is
// enciphered and written on the device's fsync and close, when the cache
// grows past its bound, and at least once a second.
//
// Set up by the driver: LV_VDISK_VIEW (the view file ntfs-3g opens),
// LV_VDISK_SIZE (the disk's bytes); fd 3 the container (opened for
// writing), fd 4 a pipe holding the 64-byte XTS key, fd 5 a pipe for the
// errno of a write that failed after it was acknowledged. Without them the
// library does nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/vdiskdriver/locked_key.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"

namespace {

using lockvane::vdiskdriver::kSectorSize;
using lockvane::vdiskdriver::kXtsKeySize;
using lockvane::vdiskdriver::LockedKey;
using lockvane::vdiskdriver::XtsSectorCipher;

constexpr int kContainerFd = 3;
constexpr int kKeyFd = 4;
constexpr int kErrorFd = 5;
constexpr std::uint64_t kBlock = 4096;
constexpr std::size_t kSectorsPerBlock = kBlock / kSectorSize;
constexpr std::size_t kFlushAt = 256;          // the flusher starts at 1 MiB
constexpr std::size_t kMaxDirtyBlocks = 2048;  // 8 MiB waiting at most
constexpr std::size_t kMaxCachedBlocks = 4096;
constexpr std::size_t kSlabBlocks = 256;
constexpr auto kFlushEvery = std::chrono::seconds(1);

using OpenFn = int (*)(const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FdFn = int (*)(int);

OpenFn realOpen() { static auto f = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open")); return f; }
Open2Fn realOpen2() { static auto f = reinterpret_cast<Open2Fn>(dlsym(RTLD_NEXT, "__open_2")); return f; }
PreadFn realPread() { static auto f = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, "pread")); return f; }
PwriteFn realPwrite() { static auto f = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite")); return f; }
ReadFn realRead() { static auto f = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read")); return f; }
WriteFn realWrite() { static auto f = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write")); return f; }
FdFn realClose() { static auto f = reinterpret_cast<FdFn>(dlsym(RTLD_NEXT, "close")); return f; }
FdFn realFsync() { static auto f = reinterpret_cast<FdFn>(dlsym(RTLD_NEXT, "fsync")); return f; }
FdFn realFdatasync() { static auto f = reinterpret_cast<FdFn>(dlsym(RTLD_NEXT, "fdatasync")); return f; }

struct Block {
  std::uint8_t bytes[kBlock];
  bool dirty = false;
  bool inFlight = false;  // the flusher reads it: writes go to a copy
  bool retired = false;   // replaced by such a copy; spare once written
};

class Volume {
 public:
  bool setUp();
  bool isDevice(int fd) const { return fd >= 0 && fd == m_device; }
  void opened(int fd);
  void closing(int fd);
  ssize_t pread(void* out, size_t length, std::uint64_t offset);
  ssize_t pwrite(const void* in, size_t length, std::uint64_t offset);
  int sync();

 private:
  bool isReserved(std::uint64_t block) const { return (m_reserved[block / 64] >> (block % 64)) & 1; }
  std::uint64_t blockBytes(std::uint64_t block) const { return std::min(kBlock, m_size - block * kBlock); }
  bool readSectors(std::uint64_t offset, std::uint8_t* out, std::size_t length);
  int reserve(std::uint64_t block);
  Block* writable(std::uint64_t block, bool wholeWrite, int* error);
  struct Pending {
    std::vector<std::uint64_t> blocks;
    std::vector<Block*> sources;
    std::vector<std::uint8_t> bytes;
  };
  Block* spare(int* error);
  void finishLocked(Pending& pending);
  void collectLocked(Pending& pending);
  int writePending(Pending& pending, XtsSectorCipher& cipher);
  int flushLocked(std::unique_lock<std::mutex>& lock);
  void dropCleanLocked();
  void report(int error);
  void flusher();
  void startFlusherThread();

  dev_t m_viewDev = 0;
  ino_t m_viewIno = 0;
  std::uint64_t m_size = 0;
  int m_device = -1;
  std::unique_ptr<LockedKey> m_key;
  std::unique_ptr<XtsSectorCipher> m_cipher;
  std::mutex m_mutex;
  std::unordered_map<std::uint64_t, Block*> m_cache;
  std::vector<Block*> m_spare;  // blocks the cache let go, used again
  std::vector<std::uint64_t> m_dirtyList;  // each dirty block once
  std::vector<Block*> m_slabs;  // where every block lives, kSlabBlocks each
  std::vector<std::uint64_t> m_reserved;  // a bit per block known to hold room
  std::size_t m_dirty = 0;
  bool m_preallocates = true;  // false where the drive cannot allocate ahead
  std::vector<std::uint8_t> m_buffer;
  std::thread m_flusher;
  std::unique_ptr<XtsSectorCipher> m_flusherCipher;  // the flusher's own
  std::condition_variable m_wake;
  std::condition_variable m_idle;  // the flusher's copy is written
  bool m_stopping = false;
  bool m_flushing = false;
  int m_laterError = 0;  // what the flusher failed to write
  Pending m_inline;
  Pending m_background;
};

Volume* g_volume = nullptr;

bool fullPread(int fd, std::uint8_t* out, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = realPread()(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      std::memset(out, 0, length);
      return true;
    }
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

int fullPwrite(int fd, const std::uint8_t* in, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = realPwrite()(fd, in, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    in += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

bool Volume::setUp() {
  const char* view = std::getenv("LV_VDISK_VIEW");
  const char* size = std::getenv("LV_VDISK_SIZE");
  if (view == nullptr || size == nullptr) return false;
  struct stat st {};
  if (stat(view, &st) != 0 || fcntl(kContainerFd, F_GETFD) < 0) return false;
  m_viewDev = st.st_dev;
  m_viewIno = st.st_ino;
  m_size = std::strtoull(size, nullptr, 10);
  m_size -= m_size % kSectorSize;
  m_key = std::make_unique<LockedKey>(kXtsKeySize);
  std::size_t got = 0;
  while (got < kXtsKeySize) {
    ssize_t n = realRead()(kKeyFd, m_key->data() + got, kXtsKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  realClose()(kKeyFd);
  m_cipher = std::make_unique<XtsSectorCipher>();
  m_flusherCipher = std::make_unique<XtsSectorCipher>();
  if (got != kXtsKeySize || m_size == 0 || !m_cipher->setKey(m_key->data(), m_key->size()) ||
      !m_flusherCipher->setKey(m_key->data(), m_key->size()))
    return false;
  // Nothing ntfs-3g starts needs the container, the error pipe or this library.
  fcntl(kContainerFd, F_SETFD, FD_CLOEXEC);
  fcntl(kErrorFd, F_SETFD, FD_CLOEXEC);
  unsetenv("LD_PRELOAD");
  unsetenv("LV_VDISK_VIEW");
  unsetenv("LV_VDISK_SIZE");
  m_reserved.assign((m_size + kBlock - 1) / kBlock / 64 + 1, 0);
  m_cache.reserve(kMaxCachedBlocks);
  return true;
}

void Volume::opened(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != m_viewDev || st.st_ino != m_viewIno) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_device = fd;
}

void Volume::closing(int fd) {
  if (!isDevice(fd)) return;
  sync();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_device = -1;
  m_stopping = true;
  lock.unlock();
  m_wake.notify_all();
  if (m_flusher.joinable()) m_flusher.join();
  lock.lock();
  for (Block* slab : m_slabs) {
    OPENSSL_cleanse(slab, sizeof(Block) * kSlabBlocks);
    munmap(slab, sizeof(Block) * kSlabBlocks);
  }
  m_cache.clear();
  m_spare.clear();
  m_dirtyList.clear();
  m_slabs.clear();
  m_dirty = 0;
  m_stopping = false;
}

void Volume::report(int error) {
  const std::int32_t value = error;
  (void)!realWrite()(kErrorFd, &value, sizeof value);
}

bool Volume::readSectors(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  return fullPread(kContainerFd, out, length, offset) &&
         m_cipher->decryptSectors(offset / kSectorSize, out, length / kSectorSize);
}

// 0 when the block's place in the container is allocated. A block that
// follows one already held is taken with the 256 KiB after it where the
// drive has room (what the volume leaves unused is given back when the box
// is locked); any other block alone, as small files lie scattered.
int Volume::reserve(std::uint64_t block) {
  if (isReserved(block) || !m_preallocates) return 0;
  const std::uint64_t blocks = (m_size + kBlock - 1) / kBlock;
  const std::uint64_t ahead = block > 0 && isReserved(block - 1) ? std::min<std::uint64_t>(64, blocks - block) : 1;
  for (std::uint64_t count = ahead;; count = 1) {
    const std::uint64_t end = std::min(m_size, (block + count) * kBlock);
    if (fallocate(kContainerFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(block * kBlock),
                  static_cast<off_t>(end - block * kBlock)) == 0) {
      for (std::uint64_t b = block; b < block + count; ++b) m_reserved[b / 64] |= std::uint64_t{1} << (b % 64);
      return 0;
    }
    if (errno == EOPNOTSUPP) {
      m_preallocates = false;  // written through instead, so its failure reaches the writer
      return 0;
    }
    if (count == 1) return errno;
  }
}

Block* Volume::spare(int* error) {
  if (m_spare.empty()) {
    // Faulted in with one call, not a page at a time as the blocks fill.
    void* slab = mmap(nullptr, sizeof(Block) * kSlabBlocks, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (slab == MAP_FAILED) {
      *error = ENOMEM;
      return nullptr;
    }
    m_slabs.push_back(static_cast<Block*>(slab));
    // Zero-filled pages already hold blocks with every flag clear.
    for (std::size_t i = kSlabBlocks; i-- > 0;) m_spare.push_back(static_cast<Block*>(slab) + i);
  }
  Block* fresh = m_spare.back();
  m_spare.pop_back();
  fresh->dirty = false;
  fresh->inFlight = false;
  fresh->retired = false;
  return fresh;
}

// The cached block a write may change, read from the container first when
// the write covers only part of it.
Block* Volume::writable(std::uint64_t block, bool wholeWrite, int* error) {
  auto found = m_cache.find(block);
  if (found != m_cache.end()) {
    Block* cached = found->second;
    if (!cached->inFlight) return cached;
    Block* copy = spare(error);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->bytes, cached->bytes, sizeof copy->bytes);
    cached->retired = true;
    found->second = copy;
    return copy;
  }
  Block* fresh = spare(error);
  if (fresh == nullptr) return nullptr;
  if (!wholeWrite && !readSectors(block * kBlock, fresh->bytes, blockBytes(block))) {
    m_spare.push_back(fresh);
    *error = EIO;
    return nullptr;
  }
  m_cache.emplace(block, fresh);
  return fresh;
}

ssize_t Volume::pread(void* out, size_t length, std::uint64_t offset) {
  if (offset >= m_size) return 0;
  length = static_cast<size_t>(std::min<std::uint64_t>(length, m_size - offset));
  if (length == 0) return 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint64_t first = offset / kBlock;
  const std::uint64_t last = (offset + length - 1) / kBlock;
  bool allCached = true;
  for (std::uint64_t b = first; b <= last && allCached; ++b) allCached = m_cache.count(b) != 0;
  if (!allCached) {
    // Straight from the container in one piece, whole sectors deciphered in
    // place; what the cache holds is laid over it below.
    const std::uint64_t start = offset - offset % kSectorSize;
    const std::uint64_t end = std::min(m_size, (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize);
    if (start == offset && end == offset + length) {
      if (!readSectors(start, bytes, length)) {
        errno = EIO;
        return -1;
      }
    } else {
      m_buffer.resize(static_cast<std::size_t>(end - start));
      if (!readSectors(start, m_buffer.data(), m_buffer.size())) {
        errno = EIO;
        return -1;
      }
      std::memcpy(bytes, m_buffer.data() + (offset - start), length);
      OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    }
  }
  for (std::uint64_t b = first; b <= last; ++b) {
    auto found = m_cache.find(b);
    if (found == m_cache.end()) continue;
    const std::uint64_t from = std::max(offset, b * kBlock);
    const std::uint64_t to = std::min(offset + length, b * kBlock + blockBytes(b));
    std::memcpy(bytes + (from - offset), found->second->bytes + (from - b * kBlock), static_cast<size_t>(to - from));
  }
  return static_cast<ssize_t>(length);
}

ssize_t Volume::pwrite(const void* in, size_t length, std::uint64_t offset) {
  if (length == 0) return 0;
  if (offset >= m_size) {
    errno = ENOSPC;
    return -1;
  }
  length = static_cast<size_t>(std::min<std::uint64_t>(length, m_size - offset));
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool startFlusher = !m_flusher.joinable();
  std::size_t done = 0;
  int error = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    const std::uint64_t block = at / kBlock;
    const std::uint64_t inBlock = at - block * kBlock;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, blockBytes(block) - inBlock));
    if ((error = reserve(block)) != 0) break;
    Block* cached = writable(block, inBlock == 0 && piece == blockBytes(block), &error);
    if (cached == nullptr) break;
    std::memcpy(cached->bytes + inBlock, bytes + done, piece);
    if (!cached->dirty) {
      cached->dirty = true;
      ++m_dirty;
      m_dirtyList.push_back(block);
    }
    done += piece;
  }
  if (error == 0 && (!m_preallocates || m_dirty >= kMaxDirtyBlocks)) error = flushLocked(lock);
  if (m_cache.size() >= kMaxCachedBlocks) dropCleanLocked();
  if (startFlusher && m_dirty > 0) startFlusherThread();
  if (m_dirty >= kFlushAt) m_wake.notify_one();
  if (done == 0 || (error != 0 && !m_preallocates)) {
    errno = error != 0 ? error : EIO;
    return -1;
  }
  return static_cast<ssize_t>(done);
}

// Enciphers and writes every dirty block, neighbours in one write. The
// first error, or 0; a block whose write failed stays dirty.
// Hands every dirty block to a writer, in block order, and marks it clean.
// Until finishLocked the blocks stay as they are: a write to one of them
// goes to a copy that takes its place in the cache.
void Volume::collectLocked(Pending& pending) {
  pending.blocks.clear();
  pending.sources.clear();
  std::sort(m_dirtyList.begin(), m_dirtyList.end());
  for (std::uint64_t number : m_dirtyList) {
    auto found = m_cache.find(number);
    if (found == m_cache.end() || !found->second->dirty) continue;
    found->second->dirty = false;
    found->second->inFlight = true;
    pending.blocks.push_back(number);
    pending.sources.push_back(found->second);
  }
  m_dirtyList.clear();
  m_dirty = 0;
}

void Volume::finishLocked(Pending& pending) {
  for (Block* block : pending.sources) {
    block->inFlight = false;
    if (block->retired) m_spare.push_back(block);
  }
  pending.sources.clear();
}

// Enciphers copies of the blocks and writes them, neighbours in one write.
// Only the disk's last block can be short, so a run's bytes lie together.
int Volume::writePending(Pending& pending, XtsSectorCipher& cipher) {
  int first = 0;
  const auto& blocks = pending.blocks;
  for (std::size_t i = 0; i < blocks.size();) {
    std::size_t j = i + 1;
    while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1 && j - i < 256) ++j;
    std::size_t bytes = 0;
    pending.bytes.resize((j - i) * kBlock);
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t length = static_cast<std::size_t>(blockBytes(blocks[k]));
      std::memcpy(pending.bytes.data() + bytes, pending.sources[k]->bytes, length);
      bytes += length;
    }
    std::uint8_t* data = pending.bytes.data();
    int error = cipher.encryptSectors(blocks[i] * kSectorsPerBlock, data, bytes / kSectorSize)
                    ? fullPwrite(kContainerFd, data, bytes, blocks[i] * kBlock)
                    : EIO;
    if (error != 0) {
      OPENSSL_cleanse(data, bytes);
      if (first == 0) first = error;
    }
    i = j;
  }
  if (first != 0) report(first);
  return first;
}

// Everything dirty to the container now, on the caller's thread, after what
// the flusher has on its way (so no older copy lands over a newer one).
int Volume::flushLocked(std::unique_lock<std::mutex>& lock) {
  m_idle.wait(lock, [this] { return !m_flushing; });
  if (m_dirty == 0) return 0;
  collectLocked(m_inline);
  const int error = writePending(m_inline, *m_cipher);
  finishLocked(m_inline);
  return error;
}

void Volume::dropCleanLocked() {
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    if (it->second->dirty || it->second->inFlight) {
      ++it;
      continue;
    }
    m_spare.push_back(it->second);  // wiped when the device closes
    it = m_cache.erase(it);
  }
}

// What failed since the last sync counts against it, whoever wrote it.
int Volume::sync() {
  std::unique_lock<std::mutex> lock(m_mutex);
  int error = flushLocked(lock);
  if (error == 0 && realFdatasync()(kContainerFd) != 0) {
    error = errno;
    report(error);
  }
  if (error == 0) error = m_laterError;
  m_laterError = 0;
  return error;
}

// ntfs-3g's signals stay with its own thread, where they end its loop.
void Volume::startFlusherThread() {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    m_flusher = std::thread([this] { flusher(); });
  } catch (...) {
    // Without it the cache is still written when full and on every sync.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Enciphers and writes beside ntfs-3g, which goes on filling the cache.
void Volume::flusher() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    m_wake.wait_for(lock, kFlushEvery, [this] { return m_stopping || m_dirty >= kFlushAt; });
    if (m_stopping || m_dirty == 0 || m_flushing) continue;
    collectLocked(m_background);
    m_flushing = true;
    lock.unlock();
    const int error = writePending(m_background, *m_flusherCipher);
    lock.lock();
    finishLocked(m_background);
    m_flushing = false;
    if (error != 0 && m_laterError == 0) m_laterError = error;
    m_idle.notify_all();
  }
}

__attribute__((constructor)) void setUpVolume() {
  auto* volume = new (std::nothrow) Volume;
  if (volume != nullptr && volume->setUp())
    g_volume = volume;
  else
    delete volume;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  int fd = realOpen()(path, flags, mode);
  if (g_volume != nullptr && fd >= 0) g_volume->opened(fd);
  return fd;
}

// What open becomes in a fortified build.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  int fd = realOpen2()(path, flags);
  if (g_volume != nullptr && fd >= 0) g_volume->opened(fd);
  return fd;
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void* out, size_t length, off_t offset) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realPread()(fd, out, length, offset);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  try {
    return g_volume->pread(out, length, static_cast<std::uint64_t>(offset));
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* in, size_t length, off_t offset) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realPwrite()(fd, in, length, offset);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  try {
    return g_volume->pwrite(in, length, static_cast<std::uint64_t>(offset));
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

// ntfs-3g reads and writes at the file position only while it probes the
// device; the position stays the view's own.
__attribute__((visibility("default"))) ssize_t read(int fd, void* out, size_t length) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realRead()(fd, out, length);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  ssize_t n = pread(fd, out, length, at);
  if (n > 0) lseek(fd, at + n, SEEK_SET);
  return n;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* in, size_t length) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realWrite()(fd, in, length);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  ssize_t n = pwrite(fd, in, length, at);
  if (n > 0) lseek(fd, at + n, SEEK_SET);
  return n;
}

__attribute__((visibility("default"))) int fsync(int fd) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realFsync()(fd);
  try {
    if (int error = g_volume->sync()) {
      errno = error;
      return -1;
    }
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  return 0;
}

__attribute__((visibility("default"))) int fdatasync(int fd) {
  if (g_volume == nullptr || !g_volume->isDevice(fd)) return realFdatasync()(fd);
  return fsync(fd);
}

__attribute__((visibility("default"))) int close(int fd) {
  try {
    if (g_volume != nullptr) g_volume->closing(fd);
  } catch (...) {
    // What could not be written was reported on the error pipe.
  }
  return realClose()(fd);
}

}  // extern "C"
