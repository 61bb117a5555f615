#pragma once
// Turning one stored cloud-box file back into its plaintext with the box key
// alone: the header is checked, the file key unwrapped, and the content
// deciphered in 4096-byte chunks into a private file beside the destination
// that replaces it only when everything went in.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/keys/secret_bytes.h"
#include "platform/asuser/as_user.h"
#include "platform/win32/types.h"

namespace lockvane::advtool {

// The dialog's percentage after `done` of `total` content bytes: 100 / (total
// / done) as the progress steps, in 64-bit arithmetic; 0 before the first
// byte, 100 for an empty file or when the file grew meanwhile.
int DecryptPercent(std::uint64_t done, std::uint64_t total);

// Reads and checks the header of `source` against the box key. true with the
// file key and the content length (file size - 257) when it is a cloud file
// of that box.
bool ReadCloudFileKey(const std::filesystem::path& source, const BYTE boxKey[32], BYTE fileKey[32],
                      std::uint64_t* contentLength);

enum class DecryptOutcome { kDone, kFailed, kCancelled };

// Deciphers `source` to `destination` (replacing a file there). `progress`
// gets each new percentage; `cancel` is looked at between chunks. On any
// outcome but kDone the destination is as it was.
DecryptOutcome DecryptCloudFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const BYTE boxKey[32], const std::function<void(int percent)>& progress,
                                const std::atomic<bool>& cancel);

// The dialog's worker: one decryption on a thread of its own with its own
// copy of the key. Cancel asks it to stop and waits until it has.
class CloudDecryptWorker {
 public:
  // With an account, the worker's thread reads the source and writes the
  // destination with that account's rights (the file is then theirs).
  CloudDecryptWorker(std::filesystem::path source, std::filesystem::path destination, const BYTE boxKey[32],
                     std::optional<asuser::Account> account = std::nullopt);
  ~CloudDecryptWorker();  // cancels and waits
  CloudDecryptWorker(const CloudDecryptWorker&) = delete;
  CloudDecryptWorker& operator=(const CloudDecryptWorker&) = delete;

  // progress and finished run on the worker's thread.
  void start(std::function<void(int percent)> progress, std::function<void(DecryptOutcome)> finished);
  void cancelAndWait();
  bool running() const { return m_running.load(); }

 private:
  std::filesystem::path m_source;
  std::filesystem::path m_destination;
  std::optional<asuser::Account> m_account;
  SecretBytes<32> m_key;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_running{false};
  std::thread m_thread;
};

}  // namespace lockvane::advtool
