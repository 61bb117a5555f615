#define FUSE_USE_VERSION 31
#include "platform/vdiskdriver/block_view.h"

#include <fuse3/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/fuse/guarded_callback.h"
#include "platform/fuse/request_watch.h"

namespace lockvane::vdiskdriver {

namespace {

constexpr char kFileName[] = "/disk";
// The readahead of the view. The kernel gives a FUSE mount 128 KiB, so a
// sequential read reaches the daemon 128 KiB at a time, each waiting on the
// container's disk in turn; a wider window keeps several 1 MiB reads going.
constexpr unsigned kReadaheadKiB = 4096;

BlockView* self() { return static_cast<BlockView*>(fuse_get_context()->private_data); }

int viewGetattr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof(*st));
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  st->st_mode = S_IFREG | (self()->readOnly() ? 0400 : 0600);
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(self()->size());
  st->st_blksize = 4096;
  return 0;
}

int viewReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFileName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

// The disk file goes through the kernel's page cache with writeback (when the
// container's disk can hold all of it): ntfs-3g writes a volume in small
// pieces, and each would otherwise be a round trip through this daemon. Nothing but the kernel writes the disk while the view
// is up (the daemon's own reads come only while no volume is mounted, or
// after its writer closed the file, which writes every dirty page back), so
// the cache cannot go stale; it is kept across opens.
void* viewInit(fuse_conn_info* conn, fuse_config* config) {
  auto* view = static_cast<BlockView*>(fuse_get_context()->private_data);
  if (view->writeback() && (conn->capable & FUSE_CAP_WRITEBACK_CACHE)) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
  // A write leaves the file's attributes stale, and with auto_inval_data the
  // kernel asks for them before the next read to see whether the file changed
  // behind its back. Nothing but the kernel changes it, so that is a round
  // trip for nothing: without writeback ntfs-3g reads metadata between its
  // writes, and those reads cost as many round trips as the writes did.
  conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
  conn->max_write = 1u << 20;
  conn->max_readahead = 1u << 20;
  // Without writeback the ntfs-3g of the volume may write the container
  // around the view, so what the kernel cached goes at each open.
  config->kernel_cache = view->writeback() ? 1 : 0;
  // The file's size and attributes never change behind the kernel's back.
  config->attr_timeout = 3600;
  config->entry_timeout = 3600;
  config->negative_timeout = 3600;
  return fuse_get_context()->private_data;
}

int viewOpen(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  if (self()->readOnly() && (fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->keep_cache = self()->writeback() ? 1 : 0;
  return 0;
}

int viewRead(const char* path, char* out, size_t length, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  return static_cast<int>(self()->read(static_cast<std::uint64_t>(offset), reinterpret_cast<std::uint8_t*>(out), length));
}

int viewWrite(const char* path, const char* in, size_t length, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  return static_cast<int>(
      self()->write(static_cast<std::uint64_t>(offset), reinterpret_cast<const std::uint8_t*>(in), length));
}

int viewTruncate(const char* path, off_t size, fuse_file_info*) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  return static_cast<std::uint64_t>(size) == self()->size() ? 0 : -EPERM;  // a disk keeps its size
}

// The kernel has written the file's dirty pages back before it asks; what
// is written must then be on the container's disk.
int viewFsync(const char*, int, fuse_file_info*) { return self()->sync(); }

int viewFlush(const char*, fuse_file_info*) { return 0; }  // written back by the kernel first

// With the writeback cache the kernel keeps the file times itself and sends
// them here on close and fsync; a disk has no times to keep.
int viewUtimens(const char* path, const struct timespec*, fuse_file_info*) {
  return std::strcmp(path, kFileName) == 0 || std::strcmp(path, "/") == 0 ? 0 : -ENOENT;
}

using lockvane::fusecall::GuardedCallback;

fuse_operations makeOperations() {
  fuse_operations ops{};
  ops.getattr = GuardedCallback<viewGetattr>;
  ops.readdir = GuardedCallback<viewReaddir>;
  ops.open = GuardedCallback<viewOpen>;
  ops.read = GuardedCallback<viewRead>;
  ops.write = GuardedCallback<viewWrite>;
  ops.truncate = GuardedCallback<viewTruncate>;
  ops.fsync = GuardedCallback<viewFsync>;
  ops.flush = GuardedCallback<viewFlush>;
  ops.utimens = GuardedCallback<viewUtimens>;
  ops.init = viewInit;  // throws nothing
  return ops;
}

bool fullPread(int fd, std::uint8_t* out, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {  // a sparse or short container reads as zero
      std::memset(out, 0, length);
      return true;
    }
    out += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// 0 or the errno that stopped it (ENOSPC on a full disk).
int fullPwrite(int fd, const std::uint8_t* in, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, in, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    in += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Readahead is a setting of the mount's device, not of the FUSE session.
// Best effort: without it reads are only slower.
void widenReadahead(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return;
  std::ofstream setting("/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" +
                        std::to_string(minor(st.st_dev)) + "/read_ahead_kb");
  setting << kReadaheadKiB << std::flush;
}

}  // namespace

int BlockView::sync() {
  if (m_readOnly) return 0;
  while (fdatasync(m_container) != 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

int BlockView::takeWriteError() { return m_writeError.exchange(0); }

BlockView::BlockView(int container, std::uint64_t size, const LockedKey* xtsKey, bool readOnly, bool writeback)
    : m_container(container),
      m_size(size - size % kSectorSize),
      m_key(xtsKey),
      m_readOnly(readOnly),
      m_writeback(writeback) {}

BlockView::~BlockView() { stop(); }

std::unique_ptr<XtsSectorCipher> BlockView::takeCipher() {
  {
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (!m_pool.empty()) {
      auto c = std::move(m_pool.back());
      m_pool.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<XtsSectorCipher>();
  if (!c->setKey(m_key->data(), m_key->size())) return nullptr;
  return c;
}

void BlockView::giveCipher(std::unique_ptr<XtsSectorCipher> cipher) {
  std::lock_guard<std::mutex> lock(m_poolMutex);
  m_pool.push_back(std::move(cipher));
}

bool BlockView::transformSectors(bool encrypt, std::uint64_t firstSector, std::uint8_t* data, std::size_t count) {
  if (m_key == nullptr) return true;
  auto cipher = takeCipher();
  if (!cipher) return false;
  bool ok = encrypt ? cipher->encryptSectors(firstSector, data, count) : cipher->decryptSectors(firstSector, data, count);
  giveCipher(std::move(cipher));
  return ok;
}

long BlockView::read(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  if (offset >= m_size) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
  std::uint64_t first = offset / kSectorSize;
  std::uint64_t last = (offset + length + kSectorSize - 1) / kSectorSize;
  if (offset % kSectorSize == 0 && length % kSectorSize == 0) {
    // Whole sectors (every read the page cache makes): deciphered in place.
    std::shared_lock<std::shared_mutex> lock(m_io);
    if (!fullPread(m_container, out, length, offset)) return -EIO;
    if (!transformSectors(false, first, out, length / kSectorSize)) return -EIO;
    return static_cast<long>(length);
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(last - first) * kSectorSize);
  std::shared_lock<std::shared_mutex> lock(m_io);
  if (!fullPread(m_container, buffer.data(), buffer.size(), first * kSectorSize)) return -EIO;
  if (!transformSectors(false, first, buffer.data(), buffer.size() / kSectorSize)) return -EIO;
  std::memcpy(out, buffer.data() + (offset - first * kSectorSize), length);
  return static_cast<long>(length);
}

long BlockView::write(std::uint64_t offset, const std::uint8_t* in, std::size_t length) {
  if (m_readOnly) return -EROFS;
  if (length == 0) return 0;
  if (offset >= m_size) return -ENOSPC;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
  std::uint64_t first = offset / kSectorSize;
  std::uint64_t last = (offset + length + kSectorSize - 1) / kSectorSize;
  std::size_t count = static_cast<std::size_t>(last - first);
  std::vector<std::uint8_t> buffer(count * kSectorSize);
  std::size_t head = static_cast<std::size_t>(offset - first * kSectorSize);
  std::size_t tailEnd = head + length;
  // Whole sectors are written side by side; a partial one is read, patched
  // and rewritten with everything else held off.
  const bool whole = head == 0 && tailEnd % kSectorSize == 0;
  std::shared_lock<std::shared_mutex> shared(m_io, std::defer_lock);
  std::unique_lock<std::shared_mutex> exclusive(m_io, std::defer_lock);
  if (whole)
    shared.lock();
  else
    exclusive.lock();
  // Partial first or last sector: decipher what is there, then patch it.
  if (head != 0) {
    if (!fullPread(m_container, buffer.data(), kSectorSize, first * kSectorSize) ||
        !transformSectors(false, first, buffer.data(), 1))
      return -EIO;
  }
  if (tailEnd % kSectorSize != 0 && (count > 1 || head == 0)) {
    std::uint8_t* lastSector = buffer.data() + (count - 1) * kSectorSize;
    if (!fullPread(m_container, lastSector, kSectorSize, (last - 1) * kSectorSize) ||
        !transformSectors(false, last - 1, lastSector, 1))
      return -EIO;
  }
  std::memcpy(buffer.data() + head, in, length);
  if (!transformSectors(true, first, buffer.data(), count)) return -EIO;
  const int error = fullPwrite(m_container, buffer.data(), buffer.size(), first * kSectorSize);
  std::fill(buffer.begin(), buffer.end(), 0);
  if (error != 0) {
    int none = 0;
    m_writeError.compare_exchange_strong(none, error);
    return -error;
  }
  return static_cast<long>(length);
}

bool BlockView::start(const std::string& folder) {
  m_folder = folder;
  m_detached = false;
  static const fuse_operations ops = makeOperations();
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, "lv_vdiskdriverd");
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, "fsname=lockvane-vdisk,subtype=lvdisk,default_permissions");
  m_fuse = fuse_new(&args, &ops, sizeof(ops), this);
  fuse_opt_free_args(&args);
  if (m_fuse == nullptr) return false;
  if (fuse_mount(m_fuse, folder.c_str()) != 0) {
    fuse_destroy(m_fuse);
    m_fuse = nullptr;
    return false;
  }
  fuseio::WatchBeforeReading(fuse_get_session(m_fuse));
  m_loop = std::thread([f = m_fuse] { fuse_loop_mt(f, 0); });
  // The kernel's first request caps the readahead at what the kernel offered;
  // it is answered by the loop before the stat in here gets its answer.
  widenReadahead(folder);
  return true;
}

void BlockView::detach() {
  if (m_fuse == nullptr || m_detached) return;
  m_detached = umount2(m_folder.c_str(), MNT_DETACH) == 0;
}

void BlockView::stop() {
  if (m_fuse == nullptr) return;
  fuse_exit(m_fuse);
  // The loop's reads end with ENODEV once nothing holds the file system
  // (detached, its folder holds nothing more to unmount).
  fuse_unmount(m_fuse);
  if (m_loop.joinable()) m_loop.join();
  fuse_destroy(m_fuse);
  m_fuse = nullptr;
  std::lock_guard<std::mutex> lock(m_poolMutex);
  m_pool.clear();
}

}  // namespace lockvane::vdiskdriver
