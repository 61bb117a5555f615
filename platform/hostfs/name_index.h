#pragma once
// Folders' names by their spelling in lower case, kept current from the
// kernel's change events, so a lookup that ignores letter case costs no
// listing of the folder. A sync client adds and removes files behind the
// drive; its changes reach the index like the drive's own.
#include <string>
#include <vector>

namespace lockvane::hostfs::detail {

// The names of the folder open as dirFd whose lower-case spelling is
// `folded`. False when the folder cannot be indexed; the caller then looks
// the slow way.
bool namesFoldedTo(int dirFd, const std::string& folded, std::vector<std::string>* names);

std::string foldAscii(std::string s);

}  // namespace lockvane::hostfs::detail
