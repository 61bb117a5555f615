#pragma once
// Files written whole or not at all: the content goes to a temporary file in
// the same folder, is flushed, and only then appears under its name. Results
// are Win32 numbers.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/win32/types.h"

namespace lockvane::files {

// Reads exactly `size` bytes from a file that only its owner can reach (no
// group or other permission bits, owned by root or the caller).
// ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED when others can
// reach it, ERROR_INVALID_DATA when it is not `size` bytes long.
DWORD ReadPrivateFile(const std::filesystem::path& path, void* out, std::size_t size);

// Reads at most `size` bytes from the start of a file; *read gets the count.
DWORD ReadFileHead(const std::filesystem::path& path, void* out, std::size_t size, std::size_t* read);

// Creates a mode-0600 file holding `data` unless one exists already (then
// nothing is written and the result is still ERROR_SUCCESS).
DWORD CreatePrivateFileOnce(const std::filesystem::path& path, const void* data, std::size_t size);

// Writes `data` as the whole file `path`, replacing what was there.
DWORD ReplaceFileContents(const std::filesystem::path& path, const void* data, std::size_t size,
                          unsigned mode = 0644);

// Writes `data` under the first of nameFor(0), nameFor(1), ... that does not
// exist, claiming the name atomically (two writers never take the same one).
// An empty path from nameFor ends the search with ERROR_FILE_EXISTS.
DWORD WriteNewFile(const std::function<std::filesystem::path(int)>& nameFor, const void* data, std::size_t size,
                   std::filesystem::path* written, unsigned mode = 0644);

// A file written piece by piece under a fresh name in the target's folder
// (created exclusively, so no link or older file is ever written through)
// and moved over the target only by commit(). Without a commit the fresh
// file is removed and whatever was at the target stays as it was.
class StagedFile {
 public:
  explicit StagedFile(const std::filesystem::path& target, unsigned mode = 0644);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // ERROR_SUCCESS while the file is open and every write so far went in.
  DWORD error() const { return m_error; }
  bool write(const void* data, std::size_t size);
  // Flushes, closes and renames the file onto the target.
  DWORD commit();

 private:
  void discard();
  std::filesystem::path m_target;
  std::string m_temp;
  int m_fd = -1;
  DWORD m_error;
};

}  // namespace lockvane::files
