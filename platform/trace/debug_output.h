#pragma once
// Stand-in for the debugger output that OutputDebugString writes to. Nothing
// listens by default; LOCKVANE_TRACE=1 copies it to standard error, and tests
// install a sink to read it.
#include <cstdarg>
#include <functional>
#include <string_view>

void OutputDebugStringA(const char* text);

namespace lockvane::trace {

using Sink = std::function<void(std::string_view)>;

// Replaces the process-wide sink; returns the previous one. An empty sink
// restores the default.
Sink SetSink(Sink sink);

// printf-style text to the debugger output: what a library has to say for
// its developer goes here, never to the terminal. Formatted into 2048
// characters (longer text is cut); no prefix, no line end.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace lockvane::trace
