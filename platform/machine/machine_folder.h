#pragma once
// The folder where the simulated machine keeps its state: registry, drives,
// keys, sockets. LOCKVANE_MACHINE names it; otherwise /var/lib/lockvane for
// root and $XDG_DATA_HOME/lockvane (or ~/.local/share/lockvane) for others.
// The environment is read on every call, so a test points it at a fresh
// temporary folder by setting the variable.
#include <filesystem>
#include <string_view>

namespace lockvane::machine {

// The folder the environment names, without touching the disk.
std::filesystem::path FolderPath();

// The folder, created when missing. When it cannot be created the path is
// still returned; opening a file in it then fails with its own error.
//
// Mode 0711: other users may pass through it but not list it, so they reach
// the one socket meant for them by name ("run" below) and the drive folders
// lent to them, and nothing else: each file kept here directly is created
// private, and every other subfolder is 0700.
std::filesystem::path Folder();

// A folder inside the machine folder (for example "drives"), created mode
// 0700 when missing; "run", which holds the sockets and locks of the running
// programs, 0711.
std::filesystem::path Subfolder(std::string_view name);

}  // namespace lockvane::machine
