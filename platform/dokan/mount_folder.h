#pragma once
// Where a drive letter served by the file-system stand-in is mounted on the
// host: <machine folder>/dokan/<letter>.
#include <sys/types.h>

#include <functional>
#include <string>

namespace lockvane::dokan {

std::string mountFolderFor(char letter);
std::string mountFolderParent();

// Drive-table target of a letter served here: the prefix, then the letter.
inline constexpr char kDriveTargetPrefix[] = "\\Device\\Volume{dokan}\\";

// The account a drive of this process shows as the owner of all it holds
// (the console user's when it was mounted, root's when nobody was): that
// account and root alone may use it. false when this process serves no
// drive on the letter.
bool driveOwner(char letter, uid_t* uid);

// Frees every letter and folder of this stand-in whose drive's server is
// gone (its connection ended, or its folder no longer mounted), but for the
// letters servedHere names (this process's own, mounted or being mounted).
void reclaimAbandonedDrives(const std::function<bool(char)>& servedHere);

}  // namespace lockvane::dokan
