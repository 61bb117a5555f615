#pragma once
// The user log: one line per user-visible event in UserLogfile.log, UTF-16LE
// with a byte-order mark, "[YYYY/MM/DD, hh:mm:ss]:\t<message>" and CR LF.
#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

// Writes one line. folder NULL: the program's folder. Otherwise a folder such
// as u"D:\\$QMLV" (a missing trailing separator is added); nothing is written
// when that folder does not exist. The message is formatted as FormatU16
// does, its CR and LF are shown as "\r" and "\n" so a text from outside can
// never start a line of its own, and it is cut at 1024 characters. A line
// that cannot be written is dropped.
//
// A log that would grow past kUserLogMaxBytes is moved to
// "UserLogfile.log.1" (replacing the one before) and started afresh. The
// files are readable by their owner only: they name the key and the boxes.
void WriteUserLog(const char16_t* folder, const char16_t* format, ...);

// The same for lines that another program can cause at will (a refused or
// malformed console message): a message repeated more than
// kUserLogRepeatBurst times within kUserLogRepeatWindowMs is dropped, and
// the next one written after the pause says how many were.
void WriteUserLogLimited(const char16_t* folder, const char16_t* format, ...);

namespace lockvane::core {

constexpr const char* kUserLogFileName = "UserLogfile.log";
constexpr std::size_t kUserLogMessageMax = 1024;
constexpr std::uint64_t kUserLogMaxBytes = 1u << 20;
constexpr int kUserLogRepeatBurst = 5;
constexpr std::uint64_t kUserLogRepeatWindowMs = 60000;

}  // namespace lockvane::core
