/*
 * Starts a program as a forked child and waits until its socket path accepts connections, then
 * ends it with SIGTERM and, after a grace time, SIGKILL. m_pid holds the child's id while it runs
 * and -1 otherwise; stop and the destructor do nothing at -1.
 */
#include "testsupport/daemon_process.h"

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
    // The parent may have exited before prctl took effect, and then no SIGTERM would ever come, so
    // the child leaves at once.
    if (getppid() != parent) _exit(1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // About five seconds: 500 tries 10 ms apart; a child that has already exited ends the wait at
  // once.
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
  // With the default 10000 ms, this is up to 1000 polls before SIGKILL.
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
