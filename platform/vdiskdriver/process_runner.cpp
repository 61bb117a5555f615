#include "platform/vdiskdriver/process_runner.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lockvane::vdiskdriver {

namespace {

// Every tool ends with the daemon, killed or not: a volume's ntfs-3g left
// behind would go on serving whoever holds a file or a folder on it, as if
// the box were still open. The kernel sends the parent-death signal when the
// *thread* that forked ends, so every child is forked by this one thread,
// which lives as long as the process; a request thread ends with its
// connection.
class Spawner {
 public:
  // A process forked from this one (a test's) has no copy of the thread:
  // it gets a spawner of its own. Each runs to its process's end.
  static Spawner& instance() {
    static std::mutex made;
    static Spawner* spawner = nullptr;
    std::lock_guard<std::mutex> lock(made);
    if (spawner == nullptr || spawner->m_process != getpid()) spawner = new Spawner;
    return *spawner;
  }

  pid_t run(const std::function<pid_t()>& work) {
    Job job{&work};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs.push_back(&job);
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return job.done; });
    return job.pid;
  }

 private:
  struct Job {
    const std::function<pid_t()>* work;
    pid_t pid = -1;
    bool done = false;
  };

  Spawner() {
    // The daemon's stop signals stay with its main thread.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([this] { loop(); }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return !m_jobs.empty(); });
      Job* job = m_jobs.front();
      m_jobs.pop_front();
      lock.unlock();
      const pid_t pid = (*job->work)();
      lock.lock();
      job->pid = pid;
      job->done = true;
      m_wake.notify_all();
    }
  }

  const pid_t m_process = getpid();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job*> m_jobs;
};

// Between fork and exec only system calls, made directly: the child of a
// threaded process may find any lock of a library (or of a sanitizer's
// interceptors) held by a thread it does not have.
bool placeFd(long from, int to) {
  if (from < 0) return false;
  return from == to ? syscall(SYS_fcntl, to, F_SETFD, 0) == 0 : syscall(SYS_dup3, from, to, 0) >= 0;
}

// The errno of a child that could not start goes back on `failed`.
[[noreturn]] void execChild(pid_t parent, const char* path, char* const* args, char* const* environment,
                            const char* logFile, int stdoutFd, const std::vector<std::pair<int, int>>& placed,
                            int failed) {
  syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // A parent that died before the line above sent no signal.
  if (syscall(SYS_getppid) != parent) syscall(SYS_exit_group, 127);
  int error = EBADF;
  const long in = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC, 0);
  const long log = syscall(SYS_openat, AT_FDCWD, logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  bool ready = placeFd(in, 0) && placeFd(log, 2) && placeFd(stdoutFd >= 0 ? stdoutFd : log, 1);
  for (const auto& [from, to] : placed) ready = ready && placeFd(from, to);
  if (!ready) {
    syscall(SYS_write, failed, &error, sizeof error);
    syscall(SYS_exit_group, 127);
  }
  struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } defaults{};  // SIG_DFL, as the kernel's own structure
  syscall(SYS_rt_sigaction, SIGPIPE, &defaults, nullptr, sizeof(unsigned long));
  syscall(SYS_rt_sigaction, SIGTERM, &defaults, nullptr, sizeof(unsigned long));
  const unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  syscall(SYS_execve, path, args, environment);
  error = errno;
  syscall(SYS_write, failed, &error, sizeof error);
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

pid_t spawnWith(const std::vector<std::string>& argv, const std::string& logFile, int stdoutFd,
                const ChildSetup& setup = {}) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  // Lifted above every target first, so no placement overwrites a source
  // still to be placed.
  std::vector<std::pair<int, int>> placed;
  for (const auto& [from, to] : setup.fds) {
    int high = to < 3 ? -1 : fcntl(from, F_DUPFD_CLOEXEC, 64);
    if (high < 0) {
      for (const auto& lifted : placed) close(lifted.first);
      return -1;
    }
    placed.emplace_back(high, to);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The tools may start helpers of their own (ntfs-3g its mount helper).
  char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char locale[] = "LC_ALL=C";
  std::vector<char*> environment = {path, locale};
  for (const auto& variable : setup.environment) environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  const pid_t parent = getpid();
  int failed[2] = {-1, -1};
  pid_t pid = -1;
  if (pipe2(failed, O_CLOEXEC) == 0) {
    pid = Spawner::instance().run([&]() -> pid_t {
      const pid_t child = fork();
      if (child == 0)
        execChild(parent, args[0], args.data(), environment.data(), logFile.c_str(), stdoutFd, placed, failed[1]);
      return child;
    });
    close(failed[1]);
    // Nothing comes back once the tool runs: the pipe closed at its exec.
    int error = 0;
    ssize_t n;
    while ((n = read(failed[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(failed[0]);
    if (pid > 0 && n > 0) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
  }
  for (const auto& lifted : placed) close(lifted.first);
  return pid < 0 ? -1 : pid;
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
