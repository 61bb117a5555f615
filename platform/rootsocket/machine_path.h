#pragma once
#include <string>

namespace lockvane::rootsocket {

// The simulated machine's folder (LOCKVANE_MACHINE, else /var/lib/lockvane).
std::string MachineFolder();

}  // namespace lockvane::rootsocket
