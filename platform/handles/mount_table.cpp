/*
 * Parses /proc/self/mountinfo text into entries, decoding the kernel's octal escapes in each
 * field. ParseMountTable splits lines and fields; ReadMountTable only supplies the file's text.
 */
#include "platform/handles/mount_table.h"

#include <fstream>
#include <iterator>

namespace lockvane::handles {

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The next space-separated field of line from at; empty at the end.
std::string_view nextField(std::string_view line, std::size_t* at) {
  while (*at < line.size() && line[*at] == ' ') ++*at;
  // Runs of spaces are skipped, so no field comes back empty before the line ends.
  const std::size_t start = *at;
  while (*at < line.size() && line[*at] != ' ') ++*at;
  return line.substr(start, *at - start);
}

}  // namespace

std::string DecodeMountField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits, the first 0-3, is an escape: "\040" becomes
    // a space, while "\400" (over 255) and a short "\04" at the end are copied as they stand.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      // For example "\134" gives 1*64 + 3*8 + 4 = 92, a backslash.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line with no newline takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // id parent major:minor root point options [optional fields] - type source super-options
    std::size_t at = 0;
    std::string_view fields[6];
    for (auto& field : fields) field = nextField(line, &at);
    // A line shorter than the six fixed fields is skipped.
    if (fields[5].empty()) continue;
    std::string_view field;
    // The optional fields run up to a lone "-"; a line with no "-" is skipped.
    while (!(field = nextField(line, &at)).empty() && field != "-") {
    }
    if (field != "-") continue;
    const std::string_view type = nextField(line, &at);
    const std::string_view source = nextField(line, &at);
    if (type.empty()) continue;
    // The device field is kept raw; each other field is decoded on its own.
    entries.push_back({std::string(fields[2]), DecodeMountField(fields[3]), DecodeMountField(fields[4]),
                       DecodeMountField(type), DecodeMountField(source)});
  }
  return entries;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mountinfo");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseMountTable(text);
}

}  // namespace lockvane::handles
