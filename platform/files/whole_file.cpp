/*
 * Writes files whole and reads small private ones, returning Win32 numbers mapped from errno.
 * writeTemporary is the shared first step: mkstemp beside the target, set mode, write, fsync,
 * close. Link (first writer wins), rename (replace) or an exclusive claim then gives the file its
 * name. StagedFile keeps the temporary open for piecewise writes until commit.
 */
#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win32/errors.h"

namespace lockvane::files {
namespace {

// Owns one descriptor; release hands it back so the caller can close it and check close's result.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

DWORD lastErrno() { return Win32ErrorFromErrno(errno); }

// Loops over partial writes and retries on EINTR.
DWORD writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastErrno();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

// A flushed temporary file next to `path` holding `data`; its name is
// returned through `temp`.
DWORD writeTemporary(const std::filesystem::path& path, const void* data, std::size_t size, unsigned mode,
                     std::string* temp) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ".lvtmp-XXXXXX").string();
  int raw = ::mkstemp(pattern.data());
  if (raw < 0) return lastErrno();
  Fd fd(raw);
  // mkstemp makes the file 0600, so fchmod applies the wanted mode; fsync comes before close so
  // the data is on disk before any name points at it.
  DWORD err = ::fchmod(fd.get(), mode) == 0 ? writeAll(fd.get(), data, size) : lastErrno();
  if (err == ERROR_SUCCESS && ::fsync(fd.get()) != 0) err = lastErrno();
  if (err == ERROR_SUCCESS && ::close(fd.release()) != 0) err = lastErrno();
  // On failure the temporary is removed and *temp stays untouched.
  if (err != ERROR_SUCCESS) {
    ::unlink(pattern.c_str());
    return err;
  }
  *temp = pattern;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadPrivateFile(const std::filesystem::path& path, void* out, std::size_t size) {
  // O_NOFOLLOW makes a symlink at path fail to open; the checks below use the opened descriptor,
  // so they see the very file that is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return lastErrno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return lastErrno();
  // Refused when not a regular file, when any group/other bit (077) is set, or when owned by
  // neither root nor the effective user.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid()))
    return ERROR_ACCESS_DENIED;
  if (static_cast<std::size_t>(st.st_size) != size) return ERROR_INVALID_DATA;
  auto* p = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd.get(), p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastErrno();
    }
    // End of file before size bytes means the file shrank after fstat.
    if (n == 0) return ERROR_INVALID_DATA;
    done += static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

DWORD ReadFileHead(const std::filesystem::path& path, void* out, std::size_t size, std::size_t* read) {
  *read = 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return lastErrno();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return lastErrno();
  // A folder opens read-only without error, so it is refused here.
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<unsigned char*>(out);
  while (*read < size) {
    ssize_t n = ::read(fd.get(), p + *read, size - *read);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastErrno();
    }
    // An early end is no error: a 3-byte file read into 8 bytes gives *read 3.
    if (n == 0) break;
    *read += static_cast<std::size_t>(n);
  }
  return ERROR_SUCCESS;
}

DWORD CreatePrivateFileOnce(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::string temp;
  // The content is complete before the name can appear; after link the temporary's name goes
  // either way, and on success path keeps the data.
  DWORD err = writeTemporary(path, data, size, 0600, &temp);
  if (err != ERROR_SUCCESS) return err;
  // link() never replaces: whoever links first wins, the others keep theirs.
  if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) err = lastErrno();
  ::unlink(temp.c_str());
  return err;
}

DWORD ReplaceFileContents(const std::filesystem::path& path, const void* data, std::size_t size, unsigned mode) {
  std::string temp;
  DWORD err = writeTemporary(path, data, size, mode, &temp);
  if (err != ERROR_SUCCESS) return err;
  // rename swaps the name atomically: readers see the old or the new content, never a mix.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = lastErrno();
    ::unlink(temp.c_str());
  }
  return err;
}

DWORD WriteNewFile(const std::function<std::filesystem::path(int)>& nameFor, const void* data, std::size_t size,
                   std::filesystem::path* written, unsigned mode) {
  std::filesystem::path first = nameFor(0);
  if (first.empty()) return ERROR_INVALID_NAME;
  std::string temp;
  DWORD err = writeTemporary(first, data, size, mode, &temp);
  if (err != ERROR_SUCCESS) return err;
  bool tempUsed = false;
  err = ERROR_FILE_EXISTS;
  // continue advances n, so EEXIST tries the next candidate; with b.lvb and b(1).lvb taken, the
  // third pass links b(2).lvb.
  for (int n = 0;; ++n) {
    std::filesystem::path name = n == 0 ? first : nameFor(n);
    // nameFor ran out of names; err is still ERROR_FILE_EXISTS.
    if (name.empty()) break;
    if (::link(temp.c_str(), name.c_str()) == 0) {
      err = ERROR_SUCCESS;
    } else if (errno == EEXIST) {
      continue;
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
      // No hard links here (FAT sticks): claim the name with an exclusive
      // create, then move the finished content over the placeholder.
      int raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (raw < 0) {
        if (errno == EEXIST) continue;
        err = lastErrno();
        break;
      }
      ::close(raw);
      // On failure the placeholder this call made is unlinked so the name is free again.
      if (::rename(temp.c_str(), name.c_str()) != 0) {
        err = lastErrno();
        ::unlink(name.c_str());
        break;
      }
      // The temporary is now the file and must not be unlinked below.
      tempUsed = true;
      err = ERROR_SUCCESS;
    } else {
      err = lastErrno();
      break;
    }
    if (written != nullptr) *written = name;
    break;
  }
  if (!tempUsed) ::unlink(temp.c_str());
  return err;
}

// Any failure is kept in m_error, which write and commit check first, and leaves no file behind.
StagedFile::StagedFile(const std::filesystem::path& target, unsigned mode) : m_target(target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ".lvtmp-XXXXXX").string();
  // mkstemp creates with O_EXCL: an existing entry, a link included, is never opened.
  m_fd = ::mkstemp(pattern.data());
  if (m_fd < 0) {
    m_error = lastErrno();
    return;
  }
  m_temp = pattern;
  m_error = ::fchmod(m_fd, mode) == 0 ? ERROR_SUCCESS : lastErrno();
  if (m_error != ERROR_SUCCESS) discard();
}

StagedFile::~StagedFile() { discard(); }

// Can run repeatedly: the cleared fields make later calls, such as the destructor's after commit,
// do nothing.
void StagedFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
}

bool StagedFile::write(const void* data, std::size_t size) {
  // After the first failure every write returns false without writing.
  if (m_error != ERROR_SUCCESS) return false;
  m_error = writeAll(m_fd, data, size);
  if (m_error != ERROR_SUCCESS) discard();
  return m_error == ERROR_SUCCESS;
}

DWORD StagedFile::commit() {
  if (m_error != ERROR_SUCCESS) return m_error;
  if (::fsync(m_fd) != 0) m_error = lastErrno();
  const int fd = m_fd;
  // Cleared before close so discard cannot close it a second time.
  m_fd = -1;
  if (::close(fd) != 0 && m_error == ERROR_SUCCESS) m_error = lastErrno();
  // rename replaces the target's entry itself, never what a link there points to.
  if (m_error == ERROR_SUCCESS && ::rename(m_temp.c_str(), m_target.c_str()) != 0) m_error = lastErrno();
  // Clearing m_temp keeps discard from unlinking the file now at the target; on failure discard
  // removes the temporary.
  if (m_error == ERROR_SUCCESS) m_temp.clear();
  discard();
  return m_error;
}

}  // namespace lockvane::files
