#pragma once
// Running a shell command from a test, for outside tools used as oracles
// (openssl, fsck.fat, ntfs-3g's tools, nm) and for the project's own programs.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace lockvane::testing {

// Runs `command` under /bin/sh and collects its standard output (add
// "2>&1" to the command for standard error too). Returns its exit status,
// or -1 when it could not be started or did not exit normally.
inline int RunShell(const std::string& command, std::string* output = nullptr) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = ::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  const int status = ::pclose(p);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output of a command that succeeded; empty when it failed.
inline std::string ShellOutput(const std::string& command) {
  std::string output;
  return RunShell(command, &output) == 0 ? output : std::string();
}

}  // namespace lockvane::testing
