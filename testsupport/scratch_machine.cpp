/*
 * Sets up a scratch machine folder named by LOCKVANE_MACHINE and runs daemons under it.
 * ScratchMachine saves the earlier value of the variable, and its destructor detaches leftover
 * mounts, restores the variable and only then removes the folder. DaemonProcess forks and execs a
 * program, then polls its socket until it accepts. Its stop() reaps the child and resets the pid,
 * so later calls do nothing.
 */
#include "platform/testsupport/scratch_machine.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace lockvane::testing {

ScratchMachine::ScratchMachine() {
  char tmpl[] = "/tmp/lv-machine-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) m_folder = tmpl;
  if (const char* prev = std::getenv("LOCKVANE_MACHINE")) {
    m_previous = prev;
    m_hadPrevious = true;
  }
  setenv("LOCKVANE_MACHINE", m_folder.c_str(), 1);
}

// Mounts left under the folder by a failed test: detach them (deepest
// first) so removing the folder never walks into a live volume.
static void detachMountsUnder(const std::string& folder) {
  std::vector<std::string> points;
  FILE* f = std::fopen("/proc/self/mountinfo", "r");
  if (f == nullptr) return;
  char line[4096];
  while (std::fgets(line, sizeof(line), f)) {
    char point[4096];
    // The fifth field of a mountinfo line is the mount point.
    if (std::sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1) {
      std::string p = point;
      // Matching the folder plus a slash skips the folder itself and any sibling such as
      // /tmp/lv-machine-abc2 that only shares its prefix.
      if (p.compare(0, folder.size() + 1, folder + "/") == 0) points.push_back(p);
    }
  }
  std::fclose(f);
  // A longer path sorts first, so an inner mount is detached before the mount holding it.
  std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& p : points) umount2(p.c_str(), MNT_DETACH);
}

ScratchMachine::~ScratchMachine() {
  if (!m_folder.empty()) detachMountsUnder(m_folder);
  if (m_hadPrevious)
    setenv("LOCKVANE_MACHINE", m_previous.c_str(), 1);
  else
    unsetenv("LOCKVANE_MACHINE");
  std::error_code ec;
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
}

static bool canConnect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

bool DaemonProcess::start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& socketPath) {
  pid_t parent = getpid();
  m_pid = fork();
  if (m_pid < 0) return false;
  if (m_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
    // The parent may have died before prctl took effect, and a changed parent pid catches that
    // case.
    if (getppid() != parent) _exit(1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // 500 polls of 10 ms give the daemon about five seconds. A daemon that exits first is reaped and
  // reported as a failure.
  for (int i = 0; i < 500; ++i) {
    if (canConnect(socketPath)) return true;
    int status;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  return false;
}

void DaemonProcess::stop(int graceMs) {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int status;
  // With the default 10000 ms this polls up to 1000 times before the SIGKILL and the blocking
  // wait.
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

DaemonProcess::~DaemonProcess() { stop(); }

}  // namespace lockvane::testing
