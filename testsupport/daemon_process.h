#pragma once
// Driver daemons a test starts under its scratch machine (TempMachine),
// stopped again whatever the test's outcome.
#include <sys/types.h>

#include <string>
#include <vector>

namespace lockvane::testing {

// Runs `program` with `args`; ready once `socketPath` accepts connections.
class DaemonProcess {
 public:
  DaemonProcess() = default;
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  bool start(const std::string& program, const std::vector<std::string>& args, const std::string& socketPath);
  // SIGTERM, then SIGKILL after `graceMs`.
  void stop(int graceMs = 10000);
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

}  // namespace lockvane::testing
