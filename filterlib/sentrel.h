#pragma once
// Sentrel: the client of the file-filter driver's port. One connection, one
// message, per call.
#include <cstdint>

#include "platform/win32/types.h"

constexpr WORD SCANNER_CMD_ADD_PATH = 1;
constexpr WORD SCANNER_CMD_ADD_IMAGE = 2;
constexpr WORD SCANNER_CMD_REMOVE = 3;

extern "C" {

// data: an integer for commands 2 and 3, a pointer to a 32-bit word for 1, 5
// and 6. path: ANSI text for command 1, UTF-16 for 2 and 5, else NULL.
// Returns 1 when the driver accepted the message, else 0 (also when it fails
// inside, memory running out: the thread's last error says so).
int SendCommand(WORD command, WORD value, std::uintptr_t data, const void* path);

}
