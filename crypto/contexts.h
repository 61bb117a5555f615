#pragma once
// Release of the contexts that digest and cipher handles own; called by
// QMCrypt_FreeHandle.

namespace lockvane::crypto {

void releaseDigestContext(void* context);
void releaseCipherContext(void* context);

}  // namespace lockvane::crypto
