#include "platform/vdiskdriver/process_runner.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace lockvane::vdiskdriver {

namespace {

pid_t spawnWith(const std::vector<std::string>& argv, const std::string& logFile, int stdoutFd,
                const ChildSetup& setup = {}) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  // Lifted above every target first, so no placement overwrites a source
  // still to be placed.
  std::vector<int> lifted;
  for (const auto& [from, to] : setup.fds) {
    int high = to < 3 ? -1 : fcntl(from, F_DUPFD_CLOEXEC, 64);
    if (high < 0) {
      for (int fd : lifted) close(fd);
      return -1;
    }
    lifted.push_back(high);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  for (std::size_t i = 0; i < lifted.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, lifted[i], setup.fds[i].second);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The tools may start helpers of their own (ntfs-3g its mount helper).
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char locale[] = "LC_ALL=C";
  std::vector<char*> environment = {path, locale};
  for (const auto& variable : setup.environment) environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environment.data());
  for (int fd : lifted) close(fd);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile, const ChildSetup& setup) {
  return spawnWith(argv, logFile, -1, setup);
}

// Output goes to a file in memory, read once the tool has ended: through a
// pipe, a tool writing megabytes a page at a time (ntfscat) would wait for
// this process to be scheduled at every page.
int Run(const std::vector<std::string>& argv, const std::string& logFile, std::string* output) {
  int outputFd = -1;
  if (output != nullptr && (outputFd = memfd_create("lv-tool-output", MFD_CLOEXEC)) < 0) return -1;
  const pid_t pid = spawnWith(argv, logFile, outputFd);
  int status = 0;
  if (pid >= 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output != nullptr) {
    char buffer[65536];
    off_t at = 0;
    for (ssize_t n; pid >= 0 && ((n = pread(outputFd, buffer, sizeof buffer, at)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) {
        output->append(buffer, static_cast<std::size_t>(n));
        at += n;
      }
    close(outputFd);
  }
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int WaitForExit(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(pid_t pid, int timeoutMs) {
  // Short steps: a lock waits for ntfs-3g to end, and every step beyond its
  // end is the person's wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace lockvane::vdiskdriver
