#pragma once
#include <string>

namespace lockvane::rootsocket {

// The simulated machine's folder, created when missing.
std::string MachineFolder();

}  // namespace lockvane::rootsocket
