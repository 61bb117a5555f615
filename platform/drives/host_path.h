#pragma once
// Turns a Windows path on a drive letter into the host path of the file.
#include <string>
#include <string_view>

namespace lockvane::drives {

// Accepts "X:", "X:\dir\file", "X:/dir/file", "\\?\X:\dir", "\\.\X:" and
// "\??\X:\dir". The letter must be in the drive table with a host folder;
// "." and ".." are resolved and may not climb above the drive's root.
// Fails with ERROR_INVALID_DRIVE (unknown letter), ERROR_NOT_READY (a drive
// without host folder) or ERROR_BAD_PATHNAME (anything else: UNC, relative,
// an escape above the root).
bool ToHostPath(std::string_view windowsPath, std::string* hostPath);
bool ToHostPath(std::u16string_view windowsPath, std::string* hostPath);

// Splits a path into its drive letter (upper case) and the part below the
// root with forward slashes and no leading slash ("" for the root).
bool SplitDrivePath(std::string_view windowsPath, char* letter, std::string* rest);

}  // namespace lockvane::drives
