/*
 * Carries out one section of a driver's .inf from a setup-style command line. The .inf is used
 * only after its path passes RootMayRun's ownership walk; parseInf then turns it into lower-cased
 * sections of key/value pairs, and each AddService or DelService entry of the chosen section runs
 * in file order through the service manager's calls, stopping at the first failure. AddService
 * reads a second section, named by its third argument, for the program path and three numbers, and
 * that program must pass the same walk. Every failure is traced and leaves the thread's last error
 * set.
 */
#include "platform/services/inf_install.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/services/service_manager.h"
#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"
#include "platform/win32/errors.h"

namespace {

using Section = std::vector<std::pair<std::string, std::string>>;

// A string of only blanks gives "", so callers can test for emptiness.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips one pair of quotes only when both ends have one; a lone '"' stays as it is.
std::string unquote(const std::string& s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"' ? s.substr(1, s.size() - 2) : s;
}

// Section names in lower case; lines as key=value, comments (;) dropped.
std::map<std::string, Section> parseInf(std::istream& in) {
  std::map<std::string, Section> sections;
  Section* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    // The first ';' anywhere ends the line, before any other parsing.
    const auto semicolon = line.find(';');
    if (semicolon != std::string::npos) line.resize(semicolon);
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      // A header seen twice reuses the same Section, so its entries add up; the pointer stays
      // valid because inserting into a std::map never moves existing elements.
      current = &sections[lower(trim(line.substr(1, line.size() - 2)))];
      continue;
    }
    // Lines before any header, and lines without '=', are dropped.
    if (current == nullptr) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the key is lower-cased: ServiceBinary = "/opt/x" gives ("servicebinary", "\"/opt/x\""),
    // with quotes and case of the value kept.
    current->emplace_back(lower(trim(line.substr(0, eq))), trim(line.substr(eq + 1)));
  }
  return sections;
}

std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(trim(part));
  return parts;
}

// The first entry with the key wins; a missing key gives "".
std::string valueOf(const Section& section, const char* key) {
  for (const auto& [k, v] : section)
    if (k == key) return unquote(v);
  return std::string();
}

bool fail(DWORD error, const char* what) {
  lockvane::trace::Printf("InstallHinfSection: %s (%u)\n", what, error);
  SetLastError(error);
  return false;
}

bool addService(const std::map<std::string, Section>& inf, const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(ERROR_INVALID_DATA, "AddService needs a name, flags and a section");
  const auto found = inf.find(lower(args[2]));
  if (found == inf.end()) return fail(ERROR_INVALID_DATA, "no such service section");
  const std::string binary = valueOf(found->second, "servicebinary");
  // Checked before any number is parsed or anything is created; an empty or relative ServiceBinary
  // fails here.
  if (!lockvane::services::IsRootOwnedPath(binary)) return fail(ERROR_ACCESS_DENIED, "the service program is not root's alone");
  DWORD type = 0, start = 0, error = 0;
  try {
    // Base 0 takes C prefixes: "0x10" is 16 and "010" is 8. An empty or unparsable value throws,
    // and the catch below turns that into ERROR_INVALID_DATA.
    type = static_cast<DWORD>(std::stoul(valueOf(found->second, "servicetype"), nullptr, 0));
    start = static_cast<DWORD>(std::stoul(valueOf(found->second, "starttype"), nullptr, 0));
    error = static_cast<DWORD>(std::stoul(valueOf(found->second, "errorcontrol"), nullptr, 0));
  } catch (const std::exception&) {
    return fail(ERROR_INVALID_DATA, "a service number is missing");
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // OpenSCManagerW's own last error is left for the caller.
  if (manager == nullptr) return false;
  const std::u16string name = lockvane::text::Utf8ToUtf16(args[0]);
  // Quoted so that a path with blanks stays one program when the service manager splits ImagePath.
  const std::u16string command = lockvane::text::Utf8ToUtf16("\"" + binary + "\"");
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, type, start, error,
                                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  // The result is taken before the handles are closed and set again last, so the caller sees
  // CreateServiceW's answer.
  const DWORD rc = service != nullptr ? ERROR_SUCCESS : GetLastError();
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  SetLastError(rc);
  return rc == ERROR_SUCCESS;
}

bool delService(const std::vector<std::string>& args) {
  if (args.empty()) return fail(ERROR_INVALID_DATA, "DelService needs a name");
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  const std::u16string name = lockvane::text::Utf8ToUtf16(args[0]);
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS);
  // Holds OpenServiceW's error for the case where no service was found.
  DWORD rc = GetLastError();
  if (service != nullptr) {
    SERVICE_STATUS status{};
    ControlService(service, SERVICE_CONTROL_STOP, &status);  // a stopped one is deleted all the same
    // When the stop timed out, DeleteService only sets DeleteFlag, and removal waits for a later
    // stop.
    rc = DeleteService(service) ? ERROR_SUCCESS : GetLastError();
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  SetLastError(rc);
  return rc == ERROR_SUCCESS;
}

}  // namespace

namespace lockvane::services {

bool IsRootOwnedPath(const std::string& hostPath) { return RootMayRun(hostPath); }

bool RootMayRun(const std::string& hostPath, std::string* why) {
  auto refuse = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // Every path is checked from the root folder up, so only an absolute one can be walked.
  if (hostPath.empty() || hostPath.front() != '/') return refuse(hostPath + " is no absolute path");
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(hostPath + " is no program file");
  const std::string advice =
      ": another account could replace what root runs. Keep the programs in folders only root can write "
      "(chown root and chmod go-w each of them, or build in a clone under such a folder, as /opt or /root)";
  // The path as written and where its links lead must both hold: a link of
  // another account's could be pointed elsewhere later.
  std::error_code ec;
  // canonical resolves every link; its result is walked as well as the path as written.
  const std::filesystem::path real = std::filesystem::canonical(hostPath, ec);
  if (ec) return refuse(hostPath + " cannot be looked at");
  // lexically_normal leaves links in place, so links on the written path are lstat-ed themselves.
  // For /opt/tool linking to /home/u/bin/tool, the first walk checks /opt/tool, /opt and /, and
  // the second checks /home/u/bin/tool up to /.
  for (std::filesystem::path p : {std::filesystem::path(hostPath).lexically_normal(), real}) {
    // The first round is the program itself, which never gets the sticky-folder exemption; every
    // later round is a folder.
    for (bool program = true;; program = false) {
      if (::lstat(p.c_str(), &st) != 0) return refuse(p.string() + " cannot be looked at");
      if (st.st_uid != 0) return refuse(p.string() + " belongs to uid " + std::to_string(st.st_uid) + advice);
      // Only root may rename or remove what root has in a sticky folder of
      // its own (as /tmp), so one that others may write is still safe.
      const bool stickyFolder = !program && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
      // A link's own mode bits are not weighed, only its owner.
      if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyFolder)
        return refuse(p.string() + " may be written by others than root" + advice);
      // "/" itself is checked before the walk ends.
      if (p == p.root_path()) break;
      p = p.parent_path();
    }
  }
  return true;
}

}  // namespace lockvane::services

void InstallHinfSectionW(HWND, void*, LPCWSTR commandLine, int) {
  if (commandLine == nullptr) {
    fail(ERROR_INVALID_PARAMETER, "no command line");
    return;
  }
  // "<section> <mode> <path>": the path is the rest, blanks included.
  const std::string line = lockvane::text::Utf16ToUtf8(commandLine);
  // "DefaultInstall 132 /opt/a b/drv.inf" gives section "defaultinstall" and path "/opt/a
  // b/drv.inf".
  const auto first = line.find(' ');
  const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) {
    fail(ERROR_INVALID_PARAMETER, "the command line names no .inf");
    return;
  }
  const std::string sectionName = lower(line.substr(0, first));
  const std::string path = line.substr(second + 1);
  // Tested before ownership, so a missing file reports ERROR_FILE_NOT_FOUND rather than
  // ERROR_ACCESS_DENIED.
  if (!std::filesystem::exists(path)) {
    fail(ERROR_FILE_NOT_FOUND, "no such .inf");
    return;
  }
  if (!lockvane::services::IsRootOwnedPath(path)) {
    fail(ERROR_ACCESS_DENIED, "the .inf is not root's alone");
    return;
  }
  // A file that cannot be read parses to no sections and ends in "no such section".
  std::ifstream in(path);
  const auto inf = parseInf(in);
  const auto section = inf.find(sectionName);
  if (section == inf.end()) {
    fail(ERROR_INVALID_DATA, "no such section");
    return;
  }
  for (const auto& [key, value] : section->second) {
    const auto args = splitCommas(value);
    // Other keys are passed over. Entries done before a failing one stay done.
    const bool ok = key == "addservice" ? addService(inf, args) : key == "delservice" ? delService(args) : true;
    // The failed step's last error is kept.
    if (!ok) return;
  }
  SetLastError(ERROR_SUCCESS);
}
