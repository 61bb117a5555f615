#include "mainapp/shell/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rootsocket/root_socket.h"
#include "platform/sessions/sessions.h"

namespace lockvane::shell {

std::string SingleInstance::DefaultPath() { return rootsocket::SocketPath("QM_Lockvane3_MAIN.lock"); }

SingleInstance::SingleInstance(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_fd < 0) return;
  if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    m_alreadyRunning = errno == EWOULDBLOCK;
    if (m_alreadyRunning) {
      // Who holds it, so that a start that ends can say which process to
      // look at (one that stopped answering holds it until it is killed).
      char text[16] = {};
      const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
      if (n > 0) m_holder = static_cast<long>(std::strtol(text, nullptr, 10));
    }
    return;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(m_fd, 0) == 0 && ::pwrite(m_fd, pid.data(), pid.size(), 0) < 0) {
    // The number only helps a later start's message.
  }
}

bool SingleInstance::IsHeld(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  // The kernel's table of held locks: "1: FLOCK  ADVISORY  WRITE <pid>
  // <major>:<minor>:<inode> 0 EOF"; a waiter's line has "->" and holds none.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file)) continue;
    if (kind == "FLOCK" && file == wanted) return true;
  }
  return false;
}

SingleInstance::~SingleInstance() {
  if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
}

bool IsServiceAccountName(const char* name, std::size_t bufferChars) {
  // The whole name and its end must fit the buffer, as GetUserNameW with a
  // 32-unit buffer reads it.
  if (name == nullptr || std::strlen(name) + 1 > bufferChars) return false;
  return std::strcmp(name, "SYSTEM") == 0;
}

bool IsServiceAccount() {
  char name[32] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return false;
  return IsServiceAccountName(name, sizeof name);
}

}  // namespace lockvane::shell
