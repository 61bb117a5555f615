#pragma once
// Where a drive letter served by the file-system stand-in is mounted on the
// host: <machine folder>/dokan/<letter>.
#include <string>

namespace lockvane::dokan {

std::string mountFolderFor(char letter);
std::string mountFolderParent();

}  // namespace lockvane::dokan
