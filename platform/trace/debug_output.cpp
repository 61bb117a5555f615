/*
 * Routes debug text to one process-wide sink under a mutex, falling back to standard error when
 * the LOCKVANE_TRACE environment variable enables it. Printf and VPrintf format into a fixed
 * buffer and pass the result through OutputDebugStringA.
 */
#include "platform/trace/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace lockvane::trace {
namespace {

std::mutex g_sinkLock;
Sink g_sink;

void defaultSink(std::string_view text) {
  // Read once, on first use: the variable must be set, non-empty and not "0".
  static const bool enabled = [] {
    const char* v = std::getenv("LOCKVANE_TRACE");
    return v != nullptr && std::strcmp(v, "0") != 0 && *v != '\0';
  }();
  if (enabled) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
  }
}

}  // namespace

Sink SetSink(Sink sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  Sink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

void VPrintf(const char* format, va_list args) {
  if (format == nullptr) return;
  char buffer[2048];
  // vsnprintf always terminates and cuts at the buffer's end.
  if (std::vsnprintf(buffer, sizeof(buffer), format, args) < 0) return;
  OutputDebugStringA(buffer);
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(format, args);
  va_end(args);
}

}  // namespace lockvane::trace

void OutputDebugStringA(const char* text) {
  using namespace lockvane::trace;
  if (text == nullptr) return;
  // The sink runs while the lock is held, so it must not call SetSink or OutputDebugStringA.
  std::lock_guard<std::mutex> guard(g_sinkLock);
  if (g_sink)
    g_sink(text);
  else
    defaultSink(text);
}
