#pragma once
// The drive tests' name for the fresh machine folder of platform/machine.
#include "platform/machine/temp_machine.h"

namespace lockvane::testing {
using TempMachine = lockvane::machine::TempMachine;
}  // namespace lockvane::testing
