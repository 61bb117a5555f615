#pragma once
// The version the installer recorded in the uninstall entry.
#include "platform/win32/errors.h"

// The registry result, 0 on success. On success *version receives a copy of
// the version text allocated with malloc; the caller frees it.
LONG ReadSetupVersion(char** version);
