#pragma once
// The program's folder and its "Data" folder, where backups go by default.
#include <string>

namespace lockvane::mainapp {

// The program's folder, ending in a separator; empty when unknown.
std::u16string ProgramFolder();
// Makes a folder for its owner only: 0 when made, EEXIST when it is there
// already, else the error.
int MakeFolder(const std::u16string& folder);

// Whether `path` lies in the program's Data folder, which is root's. Any
// other folder is one the console user chose, used only with their rights.
bool InDataFolder(const std::u16string& path);

}  // namespace lockvane::mainapp
