#pragma once
// The mounts a process sees, read from /proc/self/mountinfo. Its fields
// carry space, tab, newline and backslash as \ooo; every reader goes
// through here, so a folder with a space in its name is found as itself.
#include <string>
#include <string_view>
#include <vector>

namespace lockvane::handles {

struct MountEntry {
  std::string device;  // major:minor
  std::string root;    // the folder of the file system that is mounted
  std::string point;
  std::string fsType;  // "fuse.dokan", "tmpfs", ...
  std::string source;
};

// \ooo escapes decoded; anything else (a lone backslash, \8, \400) is kept.
std::string DecodeMountField(std::string_view field);
// One entry per line that has every field, in the order of the text.
std::vector<MountEntry> ParseMountTable(std::string_view text);
std::vector<MountEntry> ReadMountTable();

}  // namespace lockvane::handles
