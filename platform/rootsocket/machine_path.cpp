/*
 * Returns the machine folder path from machine::Folder as a std::string.
 */
#include "platform/rootsocket/machine_path.h"

#include "platform/machine/machine_folder.h"

namespace lockvane::rootsocket {

std::string MachineFolder() { return machine::Folder().string(); }

}  // namespace lockvane::rootsocket
