#pragma once
// Bytes handed by path to another program of the same (root) account: a
// mode-0600 file in a fresh mode-0700 folder of its own under `parent`, so
// no other account can see, replace or read it. The file and its folder go
// when the object does.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace lockvane::files {

class HandoffFile {
 public:
  HandoffFile() = default;
  HandoffFile(const HandoffFile&) = delete;
  HandoffFile& operator=(const HandoffFile&) = delete;
  ~HandoffFile();

  // Writes `bytes` as `name` in a new private folder under `parent`, which
  // must be the caller's and reachable by no one else. false on failure
  // (nothing is left behind).
  bool Create(const std::filesystem::path& parent, const std::string& name, std::span<const std::uint8_t> bytes);
  const std::string& path() const { return m_path; }

  // From now on a reader's open and close of the file is seen.
  bool WatchReads();
  // Waits at most `timeoutMs` for a reader to open the file and close it
  // again; true when one did.
  bool WaitUntilRead(int timeoutMs);

  // Removes the file and its folder now.
  void Remove();

 private:
  std::string m_folder;
  std::string m_path;
  int m_watch = -1;
};

}  // namespace lockvane::files
