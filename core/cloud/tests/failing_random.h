#pragma once
// Makes OpenSSL's generator fail for the life of the object, so a test can
// see what the code does when no random bytes can be had.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

namespace lockvane::test {

class FailingRandom {
 public:
  FailingRandom() {
    static const RAND_METHOD kFailing = {nullptr, &fail, nullptr, nullptr, &fail, &status};
    RAND_set_rand_method(&kFailing);
  }
  ~FailingRandom() { RAND_set_rand_method(nullptr); }
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;

 private:
  static int fail(unsigned char*, int) { return 0; }
  static int status() { return 0; }
};

}  // namespace lockvane::test
