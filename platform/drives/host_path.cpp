/*
 * Maps a Windows drive path to a host file path. SplitDrivePath strips a device prefix, checks and
 * upper-cases the letter, and folds the components into a slash-joined part below the root.
 * ToHostPath then looks the letter up in the drive table and appends that part to the drive's host
 * folder. Failures set the last error and return false without writing the outputs.
 */
#include "platform/drives/host_path.h"

#include <vector>

#include "platform/drives/drive_table.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"

namespace lockvane::drives {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool bad() {
  SetLastError(ERROR_BAD_PATHNAME);
  return false;
}

}  // namespace

bool SplitDrivePath(std::string_view path, char* letter, std::string* rest) {
  // Only the first matching prefix is stripped, so a UNC path such as "\\server\share" keeps its
  // leading slashes and fails the colon check below.
  for (std::string_view prefix : {"\\\\?\\", "\\\\.\\", "\\??\\", "//?/", "//./"}) {
    if (startsWith(path, prefix)) {
      path.remove_prefix(prefix.size());
      break;
    }
  }
  if (path.size() < 2 || path[1] != ':') return bad();
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return bad();
  path.remove_prefix(2);
  if (!path.empty() && path[0] != '\\' && path[0] != '/') return bad();  // "X:dir" is relative

  std::vector<std::string> parts;
  std::string part;
  // Empty parts from doubled or trailing slashes and "." are dropped, and ".." pops one part.
  // "a\..\..\b" pops "a" and then fails, so no result climbs above the root.
  auto flush = [&]() -> bool {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char ch : path) {
    if (ch == '\\' || ch == '/') {
      if (!flush()) return bad();
    } else if (ch == '\0') {
      return bad();
    } else {
      part.push_back(ch);
    }
  }
  if (!flush()) return bad();

  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  *letter = c;
  *rest = out;
  return true;
}

bool ToHostPath(std::string_view windowsPath, std::string* hostPath) {
  char letter = 0;
  std::string rest;
  if (!SplitDrivePath(windowsPath, &letter, &rest)) return false;
  DriveRecord drive;
  if (!GetDrive(letter, &drive)) {
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }
  if (drive.hostFolder.empty()) {
    SetLastError(ERROR_NOT_READY);
    return false;
  }
  std::string out = drive.hostFolder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!rest.empty()) out += "/" + rest;
  *hostPath = out;
  return true;
}

bool ToHostPath(std::u16string_view windowsPath, std::string* hostPath) {
  return ToHostPath(std::string_view(text::Utf16ToUtf8(windowsPath)), hostPath);
}

}  // namespace lockvane::drives
