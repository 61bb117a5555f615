#pragma once
// Work that waits on a disk or on another process, run while the windows go
// on answering: the caller's loop keeps turning until the work is done, so
// whatever runs on that loop meanwhile (a drive event, a click) may change
// what the caller read before. Empty: the work runs in place.
#include <functional>

namespace lockvane::shell {

using RunBeside = std::function<void(const std::function<void()>& work)>;

inline void RunBesideOrHere(const RunBeside& beside, const std::function<void()>& work) {
  if (beside)
    beside(work);
  else
    work();
}

}  // namespace lockvane::shell
