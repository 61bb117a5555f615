// Loaded into the ntfs-3g that serves an enciphered box opened for writing.
// ntfs-3g's reads and writes of the disk (the view file) land here and go
// straight to the container, deciphered and enciphered in this process: one
// file system between the person and the container instead of two, and no
// round trip through the driver's FUSE view for each request ntfs-3g makes.
//
// A write is acknowledged only once it is in the container: the blocks it
// touches are allocated (fallocate) first, so a full drive answers "no
// space" to the writer at once and nothing acknowledged can fail later for
// want of room; then it is enciphered and written. Nothing waits in this
// process, so ntfs-3g killed outright loses no acknowledged write; fsync
// makes them durable.
//
// Set up by the driver: LV_VDISK_VIEW (the view file ntfs-3g opens),
// LV_VDISK_SIZE (the disk's bytes); fd 3 the container (opened for
// writing), fd 4 a pipe holding the 64-byte XTS key, fd 5 a pipe for the
// errno of a flush of the container that failed.
//
// A file read through sequentially has its next pieces read and deciphered
// ahead, on a thread of the library's own (read_ahead.h).
//
// Either way, ntfs-3g's reads of its own FUSE device watch briefly before
// they sleep, as the system's FUSE loops do, so a program writing a file
// through the box does not wake ntfs-3g from sleep for every piece. That is
// all the library does for a box that goes through the view.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/fuse/request_watch.h"
#include "platform/vdiskdriver/locked_key.h"
#include "platform/vdiskdriver/read_ahead.h"
#include "platform/vdiskdriver/xts_sector_cipher.h"

namespace {

using lockvane::vdiskdriver::kSectorSize;
using lockvane::vdiskdriver::kXtsKeySize;
using lockvane::vdiskdriver::LockedKey;
using lockvane::vdiskdriver::ReadAhead;
using lockvane::vdiskdriver::XtsSectorCipher;

constexpr int kContainerFd = 3;
constexpr int kKeyFd = 4;
constexpr int kErrorFd = 5;
constexpr std::uint64_t kBlock = 4096;           // what fallocate takes at least
constexpr std::uint64_t kReserveAhead = 64;      // blocks taken ahead of a write that follows others
constexpr std::size_t kPieceBytes = 1u << 20;    // enciphered and written at a time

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

// The last few small spans ntfs-3g read or wrote, deciphered. Writing a
// large file, it reads the same bitmap and index clusters (often out of line
// with the sectors) for every piece and writes them back at once; they are
// then at hand instead of read and deciphered again. Only this process
// writes the container while the volume is up, and every write passes its
// new bytes here, so nothing kept goes stale.
class KeptSpans {
 public:
  static constexpr std::size_t kMostSectors = 16;  // a span kept holds at most this many

  ~KeptSpans() { forget(); }
  // Sectors [first, first + count), when one span holds them all.
  const std::uint8_t* find(std::uint64_t first, std::size_t count = 1) const {
    for (const Entry& e : m_entries)
      if (e.count > 0 && first >= e.first && first + count <= e.first + e.count)
        return e.bytes + (first - e.first) * kSectorSize;
    return nullptr;
  }
  // Sectors [first, first + count) hold `plain`; ignored for a span too long.
  void keep(std::uint64_t first, std::size_t count, const std::uint8_t* plain) {
    if (count == 0 || count > kMostSectors) return;
    Entry* slot = nullptr;
    // A span this one holds whole is not needed beside it.
    for (Entry& e : m_entries)
      if (e.count > 0 && e.first >= first && e.first + e.count <= first + count) {
        clear(e);
        if (slot == nullptr) slot = &e;
      }
    if (slot == nullptr) {
      slot = &m_entries[m_next];
      m_next = (m_next + 1) % kSpans;
    }
    slot->first = first;
    slot->count = count;
    std::memcpy(slot->bytes, plain, count * kSectorSize);
  }
  // The same, but a span too long is kept by its first and last sectors:
  // those a write in part reads back.
  void keepOrEnds(std::uint64_t first, std::size_t count, const std::uint8_t* plain) {
    if (count <= kMostSectors) {
      keep(first, count, plain);
      return;
    }
    keep(first, 1, plain);
    keep(first + count - 1, 1, plain + (count - 1) * kSectorSize);
  }
  // Sectors [first, first + count) now hold `plain` (the first one's bytes
  // at plain, the next at plain + 512, ...).
  void written(std::uint64_t first, std::size_t count, const std::uint8_t* plain) {
    for (Entry& e : m_entries) {
      const std::uint64_t from = std::max(first, e.first);
      const std::uint64_t to = std::min(first + count, e.first + e.count);
      if (e.count > 0 && from < to)
        std::memcpy(e.bytes + (from - e.first) * kSectorSize, plain + (from - first) * kSectorSize,
                    (to - from) * kSectorSize);
    }
  }
  // What became of sectors [first, first + count) is not known.
  void drop(std::uint64_t first, std::size_t count) {
    for (Entry& e : m_entries)
      if (e.count > 0 && e.first < first + count && first < e.first + e.count) clear(e);
  }
  void forget() {
    for (Entry& e : m_entries) e.count = 0;
    OPENSSL_cleanse(m_entries, sizeof m_entries);
  }

 private:
  static constexpr std::size_t kSpans = 8;
  struct Entry {
    std::uint64_t first = 0;
    std::size_t count = 0;  // none held when 0
    std::uint8_t bytes[kMostSectors * kSectorSize];
  };
  static void clear(Entry& e) {
    OPENSSL_cleanse(e.bytes, e.count * kSectorSize);
    e.count = 0;
  }
  Entry m_entries[kSpans] = {};
  std::size_t m_next = 0;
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
  bool readSectors(std::uint64_t offset, std::uint8_t* out, std::size_t length);
  bool readSector(std::uint64_t offset, std::uint8_t* out);
  int reserve(std::uint64_t block);
  void report(int error);

  dev_t m_viewDev = 0;
  ino_t m_viewIno = 0;
  std::uint64_t m_size = 0;
  int m_device = -1;
  std::unique_ptr<LockedKey> m_key;
  std::unique_ptr<XtsSectorCipher> m_cipher;
  std::unique_ptr<XtsSectorCipher> m_aheadCipher;  // the read-ahead's, used on its thread
  std::unique_ptr<ReadAhead> m_ahead;  // none with a single CPU
  std::mutex m_mutex;  // ntfs-3g runs one request at a time; this holds if it ever does not
  std::vector<std::uint64_t> m_reserved;  // a bit per block known to hold room
  bool m_preallocates = true;  // false where the drive cannot allocate ahead
  std::vector<std::uint8_t> m_buffer;  // ciphertext on its way, or sectors read in part
  KeptSpans m_kept;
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
  if (got != kXtsKeySize || m_size == 0 || !m_cipher->setKey(m_key->data(), m_key->size())) return false;
  // Nothing ntfs-3g starts needs the container or the error pipe.
  fcntl(kContainerFd, F_SETFD, FD_CLOEXEC);
  fcntl(kErrorFd, F_SETFD, FD_CLOEXEC);
  unsetenv("LV_VDISK_VIEW");
  unsetenv("LV_VDISK_SIZE");
  m_reserved.assign((m_size + kBlock - 1) / kBlock / 64 + 1, 0);
  m_buffer.resize(kPieceBytes);
  if (lockvane::fuseio::SeveralCpus()) {
    m_aheadCipher = std::make_unique<XtsSectorCipher>();
    if (m_aheadCipher->setKey(m_key->data(), m_key->size()))
      m_ahead = std::make_unique<ReadAhead>(
          [this](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
            return fullPread(kContainerFd, out, length, offset) &&
                   m_aheadCipher->decryptSectors(offset / kSectorSize, out, length / kSectorSize);
          },
          m_size);
  }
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
  if (m_ahead) m_ahead->stop();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_device = -1;
  OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
  m_kept.forget();
}

void Volume::report(int error) {
  const std::int32_t value = error;
  (void)!realWrite()(kErrorFd, &value, sizeof value);
}

bool Volume::readSectors(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  return fullPread(kContainerFd, out, length, offset) &&
         m_cipher->decryptSectors(offset / kSectorSize, out, length / kSectorSize);
}

// One sector that is about to be written in part, from what is kept if it is.
bool Volume::readSector(std::uint64_t offset, std::uint8_t* out) {
  if (const std::uint8_t* kept = m_kept.find(offset / kSectorSize)) {
    std::memcpy(out, kept, kSectorSize);
    return true;
  }
  return readSectors(offset, out, kSectorSize);
}

// 0 when the block's place in the container is allocated. A block that
// follows one already held is taken with the 256 KiB after it where the
// drive has room (what the volume leaves unused is given back when the box
// is locked); any other block alone, as small files lie scattered.
int Volume::reserve(std::uint64_t block) {
  if (isReserved(block) || !m_preallocates) return 0;
  const std::uint64_t blocks = (m_size + kBlock - 1) / kBlock;
  const std::uint64_t ahead =
      block > 0 && isReserved(block - 1) ? std::min<std::uint64_t>(kReserveAhead, blocks - block) : 1;
  for (std::uint64_t count = ahead;; count = 1) {
    const std::uint64_t end = std::min(m_size, (block + count) * kBlock);
    if (fallocate(kContainerFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(block * kBlock),
                  static_cast<off_t>(end - block * kBlock)) == 0) {
      for (std::uint64_t b = block; b < block + count; ++b) m_reserved[b / 64] |= std::uint64_t{1} << (b % 64);
      return 0;
    }
    if (errno == EOPNOTSUPP) {
      m_preallocates = false;  // the write itself then finds out, before it is acknowledged
      return 0;
    }
    if (count == 1) return errno;
  }
}

ssize_t Volume::pread(void* out, size_t length, std::uint64_t offset) {
  if (offset >= m_size) return 0;
  length = static_cast<size_t>(std::min<std::uint64_t>(length, m_size - offset));
  if (length == 0) return 0;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Whole sectors (as ntfs-3g reads) are deciphered in place, in the reader's
  // own buffer; anything else through a buffer of whole sectors. A small
  // span is kept for the write that usually follows, and its ends always.
  const std::uint64_t start = offset - offset % kSectorSize;
  const std::uint64_t end = std::min(m_size, (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize);
  const std::size_t span = static_cast<std::size_t>(end - start);
  if (const std::uint8_t* kept = m_kept.find(start / kSectorSize, span / kSectorSize)) {
    std::memcpy(bytes, kept + (offset - start), length);
    if (m_ahead) m_ahead->read(offset, length);
    return static_cast<ssize_t>(length);
  }
  if (start == offset && end == offset + length) {
    if (!(m_ahead && m_ahead->take(offset, bytes, length)) && !readSectors(start, bytes, length)) {
      errno = EIO;
      return -1;
    }
    m_kept.keep(start / kSectorSize, span / kSectorSize, bytes);
    if (m_ahead) m_ahead->read(offset, length);
    return static_cast<ssize_t>(length);
  }
  std::vector<std::uint8_t> large;
  std::uint8_t* sectors = m_buffer.data();
  if (span > m_buffer.size()) {
    large.resize(span);
    sectors = large.data();
  }
  const bool ok = readSectors(start, sectors, span);
  if (ok) {
    std::memcpy(bytes, sectors + (offset - start), length);
    m_kept.keepOrEnds(start / kSectorSize, span / kSectorSize, sectors);
  }
  OPENSSL_cleanse(sectors, span);
  if (ok) return static_cast<ssize_t>(length);
  errno = EIO;
  return -1;
}

// Room first, then the sectors enciphered (out of the writer's buffer, a
// megabyte at a time) and written; a sector written in part is read and
// deciphered first, unless it is kept. A write that finds room for only its
// first part is acknowledged for that part.
ssize_t Volume::pwrite(const void* in, size_t length, std::uint64_t offset) {
  if (length == 0) return 0;
  if (offset >= m_size) {
    errno = ENOSPC;
    return -1;
  }
  length = static_cast<size_t>(std::min<std::uint64_t>(length, m_size - offset));
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::uint64_t firstBlock = offset / kBlock;
  for (std::uint64_t b = firstBlock; b * kBlock < offset + length; ++b) {
    if (const int error = reserve(b); error != 0) {
      if (b == firstBlock) {
        errno = error;
        return -1;
      }
      length = static_cast<std::size_t>(b * kBlock - offset);
      break;
    }
  }
  const std::uint64_t start = offset - offset % kSectorSize;
  const std::uint64_t end = std::min(m_size, (offset + length + kSectorSize - 1) / kSectorSize * kSectorSize);
  std::uint8_t* data = m_buffer.data();
  int error = 0;
  for (std::uint64_t at = start; at < end && error == 0;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kPieceBytes));
    const std::size_t sectors = piece / kSectorSize;
    const bool head = at < offset;
    const bool tail = at + piece > offset + length;
    bool ok = true;
    if (!head && !tail) {
      m_kept.written(at / kSectorSize, sectors, bytes + (at - offset));
      m_kept.keep(at / kSectorSize, sectors, bytes + (at - offset));
      ok = m_cipher->encryptSectors(at / kSectorSize, bytes + (at - offset), data, sectors);
    } else {
      if (head) ok = readSector(at, data);
      if (ok && tail && (!head || sectors > 1)) ok = readSector(at + piece - kSectorSize, data + piece - kSectorSize);
      const std::uint64_t from = std::max(at, offset);
      const std::uint64_t to = std::min(at + piece, offset + length);
      std::memcpy(data + (from - at), bytes + (from - offset), static_cast<std::size_t>(to - from));
      if (ok) {
        m_kept.written(at / kSectorSize, sectors, data);
        m_kept.keepOrEnds(at / kSectorSize, sectors, data);
      }
      ok = ok && m_cipher->encryptSectors(at / kSectorSize, data, sectors);
    }
    if (!ok) OPENSSL_cleanse(data, piece);
    error = ok ? fullPwrite(kContainerFd, data, piece, at) : EIO;
    // A sector that did not reach the container holds what it held, or
    // part of it: read it again next time.
    if (error != 0) m_kept.drop(at / kSectorSize, sectors);
    at += piece;
  }
  // Whatever was read ahead of these bytes before they landed is old.
  if (m_ahead) m_ahead->changed(start, static_cast<std::size_t>(end - start));
  if (error != 0) {
    errno = error;
    return -1;
  }
  return static_cast<ssize_t>(length);
}

int Volume::sync() {
  if (realFdatasync()(kContainerFd) == 0) return 0;
  const int error = errno;
  report(error);
  return error;
}

__attribute__((constructor)) void setUpVolume() {
  // Nothing ntfs-3g starts needs this library.
  unsetenv("LD_PRELOAD");
  auto* volume = new (std::nothrow) Volume;
  if (volume != nullptr && volume->setUp())
    g_volume = volume;
  else
    delete volume;
}

// ntfs-3g mounts as root, so it opens the device itself.
std::atomic<int> g_fuseDevice{-1};

// A test's slow machine (LV_VDISK_ANSWER_DELAY_MS): the first request is
// taken that much later.
std::atomic<bool> g_firstRequest{true};
void delayFirstRequest() {
  if (!g_firstRequest.exchange(false, std::memory_order_relaxed)) return;
  const char* delay = std::getenv("LV_VDISK_ANSWER_DELAY_MS");
  if (delay == nullptr) return;
  const long ms = std::strtol(delay, nullptr, 10);
  if (ms <= 0) return;
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void noteOpened(const char* path, int fd) {
  if (fd >= 0 && path != nullptr && std::strcmp(path, "/dev/fuse") == 0)
    g_fuseDevice.store(fd, std::memory_order_relaxed);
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
  noteOpened(path, fd);
  if (g_volume != nullptr && fd >= 0) g_volume->opened(fd);
  return fd;
}

// What open becomes in a fortified build.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  int fd = realOpen2()(path, flags);
  noteOpened(path, fd);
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
  if (fd == g_fuseDevice.load(std::memory_order_relaxed)) {
    delayFirstRequest();
    lockvane::fuseio::WatchBriefly(fd);
  }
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
  int device = fd;
  g_fuseDevice.compare_exchange_strong(device, -1, std::memory_order_relaxed);
  try {
    if (g_volume != nullptr) g_volume->closing(fd);
  } catch (...) {
    // What could not be written was reported on the error pipe.
  }
  return realClose()(fd);
}

}  // extern "C"
