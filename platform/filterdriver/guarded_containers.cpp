/*
 * Keeps a map from device number to container path. apply changes it per port message, and save
 * writes it to a temporary file renamed over the state file.
 */
#include "platform/filterdriver/guarded_containers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/text/utf16.h"

namespace lockvane::filterdriver {

std::uint32_t GuardedContainers::apply(const ScannerCommandMessage& m) {
  switch (m.command) {
    case 1: {
      if (!m.hasPath) return kScannerStatusInvalidParameter;
      // The key is the data word when one is carried, else the 16-bit value; a second add for a
      // device replaces its path.
      std::uint32_t device = m.hasData ? m.data : m.value;
      m_entries[device] = std::u16string(m.path.data(), text::U16Length(m.path.data(), m.path.size()));
      return kScannerStatusOk;
    }
    case 3:
      m_entries.erase(m.value);
      return kScannerStatusOk;
    case 4:
    case 5:
    case 6:
      return kScannerStatusOk;  // accepted; nothing of them is kept
    default:
      return kScannerStatusInvalidParameter;
  }
}

bool GuardedContainers::save(const std::string& file) const {
  std::string tmp = file + ".new";
  // Others pass through the run folder: the container paths are root's.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (const auto& [device, path] : m_entries)
    ok = ok && std::fprintf(f, "%u\t%s\n", device, text::Utf16ToUtf8(path).c_str()) > 0;
  // fclose runs even after a failed line, and rename happens only when all succeeded, so a partial
  // file never replaces the old one.
  ok = (std::fclose(f) == 0) && ok;
  return ok && std::rename(tmp.c_str(), file.c_str()) == 0;
}

}  // namespace lockvane::filterdriver
