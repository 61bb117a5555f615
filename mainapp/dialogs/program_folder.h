#pragma once
// The program's folder and its "Data" folder, where backups go by default.
#include <string>

namespace lockvane::mainapp {

// The program's folder, ending in a separator; empty when unknown.
std::u16string ProgramFolder();
// Makes a folder for its owner only: 0 when made, EEXIST when it is there
// already, else the error.
int MakeFolder(const std::u16string& folder);

}  // namespace lockvane::mainapp
