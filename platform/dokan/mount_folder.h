#pragma once
// Where a drive letter served by the file-system stand-in is mounted on the
// host: <machine folder>/dokan/<letter>.
#include <string>

namespace lockvane::dokan {

std::string mountFolderFor(char letter);
std::string mountFolderParent();

// Drive-table target of a letter served here: the prefix, then the letter.
inline constexpr char kDriveTargetPrefix[] = "\\Device\\Volume{dokan}\\";

// Before a mount on letter (served on folder) by a process that does not
// serve it itself: frees the letter and folder when the drive's server is
// gone (its connection ended, or its folder is no longer mounted).
void reclaimAbandonedLetter(char letter, const std::string& folder);

}  // namespace lockvane::dokan
