#include "core/system/trace_message.h"

#include <cstdarg>
#include <cstdio>

#include "platform/trace/debug_output.h"

void TraceMessage(const char* format, ...) {
  if (format == nullptr) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  // vsnprintf always terminates and cuts at the buffer's end.
  const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (written < 0) return;
  OutputDebugStringA(buffer);
}
