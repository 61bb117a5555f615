#pragma once
// Where a drive letter served by the file-system stand-in is mounted on the
// host: <machine folder>/dokan/<letter>.
#include <functional>
#include <string>

namespace lockvane::dokan {

std::string mountFolderFor(char letter);
std::string mountFolderParent();

// Drive-table target of a letter served here: the prefix, then the letter.
inline constexpr char kDriveTargetPrefix[] = "\\Device\\Volume{dokan}\\";

// Frees every letter and folder of this stand-in whose drive's server is
// gone (its connection ended, or its folder no longer mounted), but for the
// letters servedHere names (this process's own, mounted or being mounted).
void reclaimAbandonedDrives(const std::function<bool(char)>& servedHere);

}  // namespace lockvane::dokan
