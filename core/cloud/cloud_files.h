#pragma once
// File access for the cloud code: Windows-form paths ("X:\...") or host
// paths, existence tests as _waccess gives them, bounded whole-file and line
// reads, read-only SQLite look-ups and INI values. The sync clients' files
// are the console user's: every look and read here is done with that user's
// rights (root's own when nobody is at the console), follows no link, opens
// no FIFO or device, and is bounded in size and time.
#include <cstddef>
#include <string>
#include <string_view>

namespace lockvane::cloud {

// Host path of a Windows-form or host path; false for a drive nobody serves.
bool hostPathOf(std::u16string_view path, std::string* host);

// Appends `tail` (written with backslashes) to `base`. Below a host path the
// separators become slashes, so both forms of base give a usable path.
std::u16string joinPath(std::u16string_view base, std::u16string_view tail);

// 0 when the path exists; otherwise -1 with errno ENOENT or EACCES.
int pathAccess(std::u16string_view path);
bool pathExists(std::u16string_view path);
bool folderExists(std::u16string_view path);

// The file's bytes; false when it is missing, unreadable or larger than
// maxBytes (settings files are small: a huge one is not a settings file).
bool readWholeFile(std::u16string_view path, std::string* bytes, std::size_t maxBytes = 4u << 20);

// Reads the file as text in pieces of at most maxLine characters, as a
// fixed line buffer would, and gives the last piece read without its line
// end. A line longer than the buffer is read as several pieces; the read
// always ends at the end of the file. False when the file cannot be opened or
// holds nothing.
bool readLastLine(std::u16string_view path, std::size_t maxLine, std::string* last);

// Reads the database (up to 64 MiB) into a private copy and runs `sql` on
// it with `parameter` bound to its one "?". True only when exactly one row
// with one column comes back; that text goes to `value`.
bool querySingleText(std::u16string_view database, const char* sql, std::string_view parameter,
                     std::string* value);

// A value of an INI file as GetPrivateProfileString reads it: UTF-16LE with
// a byte-order mark, UTF-8 or ANSI text; section and key names compare
// without case; the value is trimmed and cut to maxUnits - 1 units. False
// when the file, section or key is missing.
bool readIniString(std::u16string_view path, std::u16string_view section, std::u16string_view key,
                   std::size_t maxUnits, std::u16string* value);

}  // namespace lockvane::cloud
