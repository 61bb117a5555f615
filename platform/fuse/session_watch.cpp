// Routes a FUSE session's device reads through a brief watch for the next request, and its answers
// straight to writev.
#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/fuse/request_watch.h"

namespace lockvane::fuseio {

namespace {

ssize_t readRequest(int fd, void* buf, size_t length, void*) {
  // Returns at once when another thread is watching or there is only one CPU.
  WatchBriefly(fd);
  return ::read(fd, buf, length);
}

ssize_t writeAnswer(int fd, iovec* iov, int count, void*) { return ::writev(fd, iov, count); }

}  // namespace

bool WatchBeforeReading(fuse_session* session) {
  // Static, so the table stays valid for as long as any session uses it.
  static const fuse_custom_io io{writeAnswer, readRequest, nullptr, nullptr};
  return fuse_session_custom_io(session, &io, fuse_session_fd(session)) == 0;
}

}  // namespace lockvane::fuseio
