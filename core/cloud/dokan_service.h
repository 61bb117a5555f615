#pragma once
// The Dokan driver service, which cloud safety boxes need: started when it
// exists but is not running, created when it is missing.
#include "platform/win32/types.h"

// 1 when the service "DokanDriver" was started, else 0. A missing service
// gives 0 without a message; other failures are shown in a message box.
int StartDokanService();

// 1 when the service "DokanDriver" was created with the given driver path.
int CreateDokanService(const WCHAR* driverPath);
