/*
 * Deciphers stored cloud-box files as declared in the header. A Source holds a read-only
 * descriptor from asuser::OpenRegularHere, readKey checks the header against the box key and
 * unwraps the file key, and DecryptCloudFile streams the content through ApplyCloudKeystream into
 * a files::StagedFile, committing it only at the very end. CloudDecryptWorker runs
 * DecryptCloudFile on its own thread, first taking an account's rights when it was given one. The
 * owner reaches the thread only through m_cancel; m_running tells whether the thread body is still
 * at work, and the key copy is wiped both by the thread and by cancelAndWait.
 */
#include "advtool/logic/cloud_decrypt.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/cloudfile/cloud_file.h"
#include "platform/files/whole_file.h"
#include "platform/win32/errors.h"

namespace lockvane::advtool {

// Both divisions are integer ones, so the value moves in steps: 1000 of 3000 gives parts 3 and 33,
// while 1600 of 3000 already gives parts 1 and 100. When done exceeds total, parts is 0 and the
// result is 100.
int DecryptPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  if (done == 0) return 0;
  const std::uint64_t parts = total / done;
  return parts == 0 ? 100 : static_cast<int>(100 / parts);
}

namespace {

// The source, opened with the calling thread's rights: a regular file only,
// no link followed, never a FIFO or a device.
struct Source {
  explicit Source(const std::filesystem::path& path) : fd(asuser::OpenRegularHere(path.string(), O_RDONLY)) {}
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  // Up to `size` bytes from `offset`; -1 on an error.
  ssize_t read(void* out, std::size_t size, std::uint64_t offset) const {
    // Loops until `size` bytes are in or end of file is reached; a read cut short by a signal is
    // retried, so a short count means only that the file ended.
    std::size_t done = 0;
    while (done < size) {
      // pread takes its own offset and leaves the descriptor's position alone, so each call stands
      // by itself.
      const ssize_t n = ::pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  int fd;
};

bool readKey(const Source& in, const BYTE boxKey[32], BYTE fileKey[32], std::uint64_t* contentLength) {
  struct stat st {};
  if (in.fd < 0 || fstat(in.fd, &st) != 0) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Fails only below the header size; a file of exactly the header size passes with a content
  // length of 0.
  if (size <= cloud::kCloudFileHeaderSize - 1) return false;
  BYTE header[cloud::kCloudFileHeaderSize];
  if (in.read(header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  SecretBytes<32> key;
  // Only kValid is accepted; the unwrapped key stays in wiped storage until it is copied out to
  // the caller.
  if (cloud::CheckCloudFileHeader(boxKey, header, sizeof header, key.data()) != cloud::CloudHeaderCheck::kValid)
    return false;
  std::memcpy(fileKey, key.data(), 32);
  *contentLength = size - cloud::kCloudFileHeaderSize;
  return true;
}

}  // namespace

bool ReadCloudFileKey(const std::filesystem::path& source, const BYTE boxKey[32], BYTE fileKey[32],
                      std::uint64_t* contentLength) {
  const Source in(source);
  return readKey(in, boxKey, fileKey, contentLength);
}

DecryptOutcome DecryptCloudFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const BYTE boxKey[32], const std::function<void(int)>& progress,
                                const std::atomic<bool>& cancel) {
  SecretBytes<32> fileKey;
  std::uint64_t contentLength = 0;
  const Source in(source);
  if (!readKey(in, boxKey, fileKey.data(), &contentLength)) return DecryptOutcome::kFailed;
  // The plaintext is the owner's alone until it replaces the destination.
  files::StagedFile out(destination, 0600);
  if (out.error() != ERROR_SUCCESS) return DecryptOutcome::kFailed;
  SecretBytes<cloud::kCloudKeystreamSize> buffer;
  std::uint64_t done = 0;
  int shown = 0;
  // Rounds up to whole chunks; with 4096-byte chunks, 10000 content bytes give 3 reads of 4096,
  // 4096 and 1808.
  const std::uint64_t chunks = (contentLength + cloud::kCloudKeystreamSize - 1) / cloud::kCloudKeystreamSize;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    if (cancel.load()) return DecryptOutcome::kCancelled;
    // The offset is the header size plus the bytes already deciphered, so the file position and
    // the keystream position `done` stay in step even after short reads.
    const ssize_t n = in.read(buffer.data(), cloud::kCloudKeystreamSize, cloud::kCloudFileHeaderSize + done);
    if (n < 0) return DecryptOutcome::kFailed;
    if (n == 0) continue;  // the file got shorter meanwhile: the rest is tried the same way
    // The keystream is applied at offset `done`, so each chunk continues exactly where the
    // previous one stopped.
    if (ApplyCloudKeystream(fileKey.data(), static_cast<LONGLONG>(done), buffer.data(), static_cast<DWORD>(n)) != 0)
      return DecryptOutcome::kFailed;
    if (!out.write(buffer.data(), static_cast<std::size_t>(n))) return DecryptOutcome::kFailed;
    done += static_cast<std::uint64_t>(n);
    const int percent = DecryptPercent(done, contentLength);
    // Progress is reported only when the percentage rises, and never above 100.
    if (percent > shown && progress) progress(shown = percent > 100 ? 100 : percent);
  }
  if (cancel.load()) return DecryptOutcome::kCancelled;
  // Empty content never enters the loop, so the single 100 is sent here.
  if (contentLength == 0 && progress) progress(100);
  // Every early return above skips this commit, so only a full pass replaces the destination.
  return out.commit() == ERROR_SUCCESS ? DecryptOutcome::kDone : DecryptOutcome::kFailed;
}

CloudDecryptWorker::CloudDecryptWorker(std::filesystem::path source, std::filesystem::path destination,
                                       const BYTE boxKey[32], std::optional<asuser::Account> account)
    : m_source(std::move(source)), m_destination(std::move(destination)), m_account(std::move(account)) {
  // The worker keeps its own copy, so the caller may wipe its buffer once construction returns.
  std::memcpy(m_key.data(), boxKey, 32);
}

CloudDecryptWorker::~CloudDecryptWorker() { cancelAndWait(); }

void CloudDecryptWorker::start(std::function<void(int)> progress, std::function<void(DecryptOutcome)> finished) {
  // Set before the thread exists, so running() is true as soon as start returns.
  m_running = true;
  m_thread = std::thread([this, progress = std::move(progress), finished = std::move(finished)] {
    // The thread is the person's for its whole life: what it reads and
    // writes is theirs to choose, and the plaintext becomes theirs.
    const DecryptOutcome outcome = m_account && !asuser::TakeRightsHere(*m_account)
                                       ? DecryptOutcome::kFailed
                                       : DecryptCloudFile(m_source, m_destination, m_key.data(), progress, m_cancel);
    // The key is wiped and m_running cleared before `finished` runs, so the callback already sees
    // the worker as stopped.
    m_key.wipe();
    m_running = false;
    if (finished) finished(outcome);
  });
}

void CloudDecryptWorker::cancelAndWait() {
  // The flag is checked between chunks, so join returns after at most one chunk more; the key is
  // wiped again for a worker that was never started.
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
  m_key.wipe();
}

}  // namespace lockvane::advtool
