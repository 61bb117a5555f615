// A request to the user-session agent. Root sends them, but their text comes
// from what people chose (folders, names): a request that parses names only
// a page or an absolute path to open, or a plain box name in an absolute
// folder, and never a word the opener would take for an option.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/usersession/user_session_agent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::usersession;
  if (size > 4096) return 0;
  const std::vector<std::uint8_t> message(data, data + size);
  const auto request = ParseAgentRequest(message);
  if (!request) return 0;
  if (size > 1024 || size % 2 != 0) std::abort();
  const std::string& target = request->target;
  if (target.empty() || target[0] == '-') std::abort();
  if (request->kind == AgentRequest::kOpen) {
    if (target[0] != '/' && target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) std::abort();
  } else {
    const std::string& box = request->box;
    if (target[0] != '/' || box.empty() || box == "." || box == ".." || box.find('/') != std::string::npos)
      std::abort();
  }
  return 0;
}
