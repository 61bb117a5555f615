#pragma once
// Stand-in for the debugger output that OutputDebugString writes to. Nothing
// listens by default; LOCKVANE_TRACE=1 copies it to standard error, and tests
// install a sink to read it.
#include <functional>
#include <string_view>

void OutputDebugStringA(const char* text);

namespace lockvane::trace {

using Sink = std::function<void(std::string_view)>;

// Replaces the process-wide sink; returns the previous one. An empty sink
// restores the default.
Sink SetSink(Sink sink);

}  // namespace lockvane::trace
