#pragma once
// Runs the ntfs-3g tools for the driver: no shell, arguments as given, the
// signal mask reset, output to a log file.
#include <sys/types.h>

#include <string>
#include <vector>

namespace lockvane::vdiskdriver {

// Starts argv[0] (searched in PATH); -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logFile);
// Runs to the end; the exit status, or -1. stdout goes to `output` when given.
int Run(const std::vector<std::string>& argv, const std::string& logFile, std::string* output = nullptr);
// Waits up to timeoutMs for the child; true when it ended.
bool WaitFor(pid_t pid, int timeoutMs);

}  // namespace lockvane::vdiskdriver
