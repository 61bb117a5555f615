#pragma once
// What this process writes to its standard output and standard error while
// the object lives (a library that prints lands there, whichever thread it
// prints from), and the debug trace's lines when tracing is asked for.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/trace/debug_output.h"

namespace lockvane::testing {

class TerminalCapture {
 public:
  // `tracing`: the debug trace is collected (as LOCKVANE_TRACE would copy
  // it out); otherwise it goes where it goes by default (nowhere).
  explicit TerminalCapture(bool tracing) : m_tracing(tracing) {
    char name[] = "/tmp/lv-terminal-XXXXXX";
    m_file = ::mkstemp(name);
    if (m_file < 0) return;
    ::unlink(name);
    std::fflush(stdout);
    std::fflush(stderr);
    m_out = ::dup(STDOUT_FILENO);
    m_err = ::dup(STDERR_FILENO);
    ::dup2(m_file, STDOUT_FILENO);
    ::dup2(m_file, STDERR_FILENO);
    if (m_tracing)
      m_oldSink = trace::SetSink([this](std::string_view line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_traced.emplace_back(line);
      });
  }
  ~TerminalCapture() { restore(); }
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;

  bool Usable() const { return m_file >= 0; }

  // Ends the capture: what was written to either stream.
  std::string Written() {
    restore();
    return m_written;
  }
  std::vector<std::string> Traced() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_traced;
  }

 private:
  void restore() {
    if (m_file < 0) return;
    if (m_tracing) trace::SetSink(std::move(m_oldSink));
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(m_out, STDOUT_FILENO);
    ::dup2(m_err, STDERR_FILENO);
    ::close(m_out);
    ::close(m_err);
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(m_file, buffer, sizeof buffer, at);
      if (got <= 0) break;
      m_written.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    ::close(m_file);
    m_file = -1;
  }

  bool m_tracing;
  int m_file = -1;
  int m_out = -1;
  int m_err = -1;
  trace::Sink m_oldSink;
  std::mutex m_lock;
  std::vector<std::string> m_traced;
  std::string m_written;
};

}  // namespace lockvane::testing
