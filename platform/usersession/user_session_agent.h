#pragma once
// Stand-in for the agent in the console user's session that serves the
// user-mode pipe "Lockvane4UserModePipe". It runs as the console user, in a
// socket folder that root makes for that user in the machine's run folder
// (mode 0700, owned by that user; nobody else can take its name first), and
// takes one message per connection from root only: code 14 opens a web page,
// folder or document with xdg-open; code 15 ("sync folder|box name") makes
// the box folder with the user's rights. Every message gets a one-byte answer
// (1 done, 0 refused), which the main program need not read; no message ends
// the agent. The root side checks the folder's owner and the listener's uid
// before it writes, so no other user can pose as the agent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lockvane::usersession {

constexpr const char* kUserModePipeName = "Lockvane4UserModePipe";

// "<machine folder>/run/usersession-<uid>".
std::string AgentFolder(std::uint32_t uid);
std::string AgentSocketPath(std::uint32_t uid);

// Root side: makes (or takes back) the agent's folder for the user `uid` of
// group `gid`: a folder owned by that user, mode 0700; whatever else stood
// under its name is removed. False with errno when it cannot.
bool PrepareAgentFolder(std::uint32_t uid, std::uint32_t gid);

// Root side: connects to the agent of `uid` after checking its folder and its
// uid; -1 with errno (EPERM for a folder or listener of someone else).
int ConnectAgent(std::uint32_t uid);
bool SendToAgent(int fd, const std::vector<std::uint8_t>& message);
void CloseAgent(int fd);

// Agent side: what it does with one message; false when refused. Never
// throws: what it cannot look at or do is refused.
struct AgentActions {
  // Runs the opener with one argument (never through a shell).
  std::function<bool(const std::string& target)> open;
};
AgentActions DefaultAgentActions();  // xdg-open

// One message read: code 14, a page (http or https) or an absolute path to
// open; code 15, "sync folder|box name", an absolute folder and a plain name
// in it. Nothing for anything else.
struct AgentRequest {
  enum Kind { kOpen, kMakeBoxFolder } kind;
  std::string target;  // what to open, or the sync folder
  std::string box;
};
std::optional<AgentRequest> ParseAgentRequest(const std::vector<std::uint8_t>& message);
bool HandleAgentMessage(const std::vector<std::uint8_t>& message, const AgentActions& actions);

// Serves until `stop` returns true (checked every 200 ms); false when it
// cannot listen (its folder missing, or not this user's alone).
bool RunAgent(const AgentActions& actions, const std::function<bool()>& stop);

}  // namespace lockvane::usersession
