/*
 * Hands a printf-style format and its arguments to the platform's VPrintf.
 */
#include "core/system/trace_message.h"

#include <cstdarg>

#include "platform/trace/debug_output.h"

void TraceMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  lockvane::trace::VPrintf(format, args);
  va_end(args);
}
