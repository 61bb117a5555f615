#include "advtool/logic/cloud_decrypt.h"

#include <openssl/crypto.h>

#include <cstring>
#include <fstream>

#include "core/cloudfile/cloud_file.h"
#include "platform/files/whole_file.h"
#include "platform/win32/errors.h"

namespace lockvane::advtool {

int DecryptPercent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  if (done == 0) return 0;
  const std::uint64_t parts = total / done;
  return parts == 0 ? 100 : static_cast<int>(100 / parts);
}

bool ReadCloudFileKey(const std::filesystem::path& source, const BYTE boxKey[32], BYTE fileKey[32],
                      std::uint64_t* contentLength) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(source, ec);
  if (ec || size <= cloud::kCloudFileHeaderSize - 1) return false;
  std::ifstream in(source, std::ios::binary);
  BYTE header[cloud::kCloudFileHeaderSize];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  SecretBytes<32> key;
  if (cloud::CheckCloudFileHeader(boxKey, header, sizeof header, key.data()) != cloud::CloudHeaderCheck::kValid)
    return false;
  std::memcpy(fileKey, key.data(), 32);
  *contentLength = size - cloud::kCloudFileHeaderSize;
  return true;
}

DecryptOutcome DecryptCloudFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const BYTE boxKey[32], const std::function<void(int)>& progress,
                                const std::atomic<bool>& cancel) {
  SecretBytes<32> fileKey;
  std::uint64_t contentLength = 0;
  if (!ReadCloudFileKey(source, boxKey, fileKey.data(), &contentLength)) return DecryptOutcome::kFailed;
  std::ifstream in(source, std::ios::binary);
  if (!in.seekg(static_cast<std::streamoff>(cloud::kCloudFileHeaderSize))) return DecryptOutcome::kFailed;
  // The plaintext is the owner's alone until it replaces the destination.
  files::StagedFile out(destination, 0600);
  if (out.error() != ERROR_SUCCESS) return DecryptOutcome::kFailed;
  SecretBytes<cloud::kCloudKeystreamSize> buffer;
  std::uint64_t done = 0;
  int shown = 0;
  const std::uint64_t chunks = (contentLength + cloud::kCloudKeystreamSize - 1) / cloud::kCloudKeystreamSize;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    if (cancel.load()) return DecryptOutcome::kCancelled;
    in.read(buffer.chars(), cloud::kCloudKeystreamSize);
    const std::streamsize n = in.gcount();
    if (n <= 0) {
      if (in.bad()) return DecryptOutcome::kFailed;
      in.clear();  // the file got shorter meanwhile: the rest is tried the same way
      continue;
    }
    if (ApplyCloudKeystream(fileKey.data(), static_cast<LONGLONG>(done), buffer.data(), static_cast<DWORD>(n)) != 0)
      return DecryptOutcome::kFailed;
    if (!out.write(buffer.data(), static_cast<std::size_t>(n))) return DecryptOutcome::kFailed;
    done += static_cast<std::uint64_t>(n);
    const int percent = DecryptPercent(done, contentLength);
    if (percent > shown && progress) progress(shown = percent > 100 ? 100 : percent);
  }
  if (cancel.load()) return DecryptOutcome::kCancelled;
  if (contentLength == 0 && progress) progress(100);
  return out.commit() == ERROR_SUCCESS ? DecryptOutcome::kDone : DecryptOutcome::kFailed;
}

CloudDecryptWorker::CloudDecryptWorker(std::filesystem::path source, std::filesystem::path destination,
                                       const BYTE boxKey[32])
    : m_source(std::move(source)), m_destination(std::move(destination)) {
  std::memcpy(m_key.data(), boxKey, 32);
}

CloudDecryptWorker::~CloudDecryptWorker() { cancelAndWait(); }

void CloudDecryptWorker::start(std::function<void(int)> progress, std::function<void(DecryptOutcome)> finished) {
  m_running = true;
  m_thread = std::thread([this, progress = std::move(progress), finished = std::move(finished)] {
    const DecryptOutcome outcome = DecryptCloudFile(m_source, m_destination, m_key.data(), progress, m_cancel);
    m_key.wipe();
    m_running = false;
    if (finished) finished(outcome);
  });
}

void CloudDecryptWorker::cancelAndWait() {
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
  m_key.wipe();
}

}  // namespace lockvane::advtool
