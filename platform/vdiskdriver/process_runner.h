#pragma once
// Runs the ntfs-3g tools for the driver: no shell, arguments as given, the
// signal mask reset, output to a log file. The daemon runs as root, so tools
// are named by absolute path and get a fixed environment of their own, never
// the PATH or anything else the daemon was started with.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace lockvane::vdiskdriver {

// Where Debian installs the tools.
constexpr const char* kMkntfs = "/usr/sbin/mkntfs";
constexpr const char* kNtfsLabel = "/usr/sbin/ntfslabel";
constexpr const char* kNtfs3g = "/usr/bin/ntfs-3g";
constexpr const char* kNtfsCat = "/usr/bin/ntfscat";

// What a started tool gets besides its arguments: descriptors of the
// daemon's placed at fixed numbers (from, to; `to` at least 3), and
// variables added to its environment.
struct ChildSetup {
  std::vector<std::pair<int, int>> fds;
  std::vector<std::string> environment;
};

// Starts argv[0], which must be an absolute path; -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile, const ChildSetup& setup = {});
// Runs to the end; the exit status, or -1. stdout goes to `output` when given.
int Run(const std::vector<std::string>& argv, const std::string& logFile, std::string* output = nullptr);
// Waits for a child Spawn started to end; its exit status, or -1.
int WaitForExit(pid_t pid);
// Waits up to timeoutMs for the child; true when it ended.
bool WaitFor(pid_t pid, int timeoutMs);

}  // namespace lockvane::vdiskdriver
