#define FUSE_USE_VERSION 31
#include "platform/vdiskdriver/block_view.h"

#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fuse/guarded_callback.h"

namespace lockvane::vdiskdriver {

namespace {

constexpr char kFileName[] = "/disk";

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

int viewOpen(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  if (self()->readOnly() && (fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;  // ntfs-3g caches; a second page cache would only go stale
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

int viewFsync(const char*, int, fuse_file_info*) { return 0; }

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

bool fullPwrite(int fd, const std::uint8_t* in, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, in, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

BlockView::BlockView(int container, std::uint64_t size, const LockedKey* xtsKey, bool readOnly)
    : m_container(container), m_size(size - size % kSectorSize), m_key(xtsKey), m_readOnly(readOnly) {}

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
  std::unique_lock<std::shared_mutex> lock(m_io);
  std::size_t head = static_cast<std::size_t>(offset - first * kSectorSize);
  std::size_t tailEnd = head + length;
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
  if (!fullPwrite(m_container, buffer.data(), buffer.size(), first * kSectorSize)) return -EIO;
  std::fill(buffer.begin(), buffer.end(), 0);
  return static_cast<long>(length);
}

bool BlockView::start(const std::string& folder) {
  m_folder = folder;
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
  m_loop = std::thread([f = m_fuse] { fuse_loop_mt(f, 0); });
  return true;
}

void BlockView::stop() {
  if (m_fuse == nullptr) return;
  fuse_exit(m_fuse);
  fuse_unmount(m_fuse);  // the loop's reads end with ENODEV
  if (m_loop.joinable()) m_loop.join();
  fuse_destroy(m_fuse);
  m_fuse = nullptr;
  std::lock_guard<std::mutex> lock(m_poolMutex);
  m_pool.clear();
}

}  // namespace lockvane::vdiskdriver
