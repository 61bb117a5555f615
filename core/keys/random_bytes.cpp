/*
 * Fills a buffer from OpenSSL's RAND_bytes in chunks of at most INT_MAX, because RAND_bytes takes
 * an int count.
 */
#include "core/keys/random_bytes.h"

#include <climits>
#include <cstring>

#include <openssl/rand.h>

namespace lockvane {

bool RandomBytes(void* out, std::size_t size) {
  if (size == 0) return true;
  if (out == nullptr) return false;
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(p, chunk) != 1) {
      // p - out plus the remaining size equals the original size, so a failure in any chunk zeroes
      // the whole buffer.
      std::memset(out, 0, static_cast<std::size_t>(p - static_cast<unsigned char*>(out)) + size);
      return false;
    }
    p += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
  return true;
}

}  // namespace lockvane
