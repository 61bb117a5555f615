#include "platform/rootsocket/machine_path.h"

#include <cstdlib>

namespace lockvane::rootsocket {

std::string MachineFolder() {
  const char* env = std::getenv("LOCKVANE_MACHINE");
  if (env != nullptr && *env != '\0') return env;
  return "/var/lib/lockvane";
}

}  // namespace lockvane::rootsocket
