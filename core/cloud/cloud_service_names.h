#pragma once
// Display names of the cloud services in the three interface languages.
#include "platform/win32/types.h"

// language 1 Traditional Chinese, 2 Simplified Chinese, anything else
// English. Copies the name of ids 0 to 8 and 254 (CLOUD_SERVICE_BAIDU) into
// `name` (32 units) and returns 1; any other id returns 0 and leaves `name`
// as it was.
int GetCloudServiceName(DWORD language, WCHAR name[32], int id);
