#pragma once
// Release of the contexts that digest and cipher handles own; called by
// QMCrypt_FreeHandle. And the digest behind a digest code.
#include <openssl/types.h>

#include <cstdint>

namespace lockvane::crypto {

void releaseDigestContext(void* context);
void releaseCipherContext(void* context);
// The digest of a code's low four bits; NULL when the code is above 6 or the
// providers do not offer it.
const EVP_MD* digestOfCode(std::uint32_t code);

}  // namespace lockvane::crypto
