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

// The folder, created (mode 0700) when missing. When it cannot be created the
// path is still returned; opening a file in it then fails with its own error.
std::filesystem::path Folder();

// A folder inside the machine folder (for example "drives"), created mode
// 0700 when missing.
std::filesystem::path Subfolder(std::string_view name);

}  // namespace lockvane::machine
