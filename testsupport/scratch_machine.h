#pragma once
// Test helpers: a fresh simulated machine per test, and driver daemons
// started under it and stopped again whatever the test's outcome.
#include <sys/types.h>

#include <string>
#include <vector>

namespace lockvane::testing {

// Makes a fresh folder, points LOCKVANE_MACHINE at it, removes it after.
class ScratchMachine {
 public:
  ScratchMachine();
  ~ScratchMachine();
  ScratchMachine(const ScratchMachine&) = delete;
  ScratchMachine& operator=(const ScratchMachine&) = delete;
  const std::string& folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::string m_previous;
  bool m_hadPrevious = false;
};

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
