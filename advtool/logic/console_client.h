#pragma once
// The tool's side of the main program's console pipe: one message per
// connection, sent only to a main program that runs as root.
#include <cstdint>
#include <string>

namespace lockvane::advtool {

constexpr std::uint32_t CONSOLE_CODE_PROVISIONAL_UNLOCK = 9;
constexpr std::uint32_t CONSOLE_CODE_REDETECT_KEY = 12;
// The main program reads at most 1024 bytes: 8 of header, the path and its NUL.
constexpr std::size_t TEMP_UNLOCK_PATH_MAX = 507;

// {code, value} and, when given, the text as UTF-16LE with its NUL. false
// when the main program does not listen (or is not root) or the write failed;
// the reason goes to the trace under `tracePrefix`.
bool SendConsoleCode(std::uint32_t code, std::uint32_t value, const std::u16string* text, const char* tracePrefix);

// Code 9 with the backup file's path. A path the main program could not take
// whole (over 507 characters) is not sent.
bool SendTemporaryUnlock(const std::u16string& backupPath);

// Code 9 for a backup file named in the tool's windows. The main program
// reads the path it is sent with the tool's (root's) rights, so the person's
// path is never sent: the file is read once with the rights of the account
// the path belongs to (the person's at the screen), those bytes go to a
// root-only copy in a private folder of the tool's, and that copy's path is
// sent. The copy is removed once the main program has read it, or after
// `waitMs` at most, and at once on any failure. false when the file is not a
// backup its account may read, or the message could not be sent.
bool SendTemporaryUnlockFor(const std::u16string& backupPath, int waitMs = 10000);

}  // namespace lockvane::advtool
