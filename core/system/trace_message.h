#pragma once
// Developer trace: printf-style ANSI text to the debugger output.

// Formats into a 2048-character buffer (longer text is cut, never written
// past the buffer) and hands it to OutputDebugStringA. No prefix, no line end.
void TraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
