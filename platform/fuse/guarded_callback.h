#pragma once
// FUSE calls its callbacks from C: an exception escaping one would end the
// process. GuardedCallback<f> runs f and turns what it throws into the
// request's failure: running out of memory into ENOMEM, anything else EIO.
#include <cerrno>
#include <new>

namespace lockvane::fusecall {

template <auto Callback, typename... Args>
int GuardedCallback(Args... args) noexcept {
  try {
    return Callback(args...);
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  } catch (...) {
    return -EIO;
  }
}

}  // namespace lockvane::fusecall
