#pragma once
// A process holding a file open, as a person's program holds one on a drive
// that is then taken away.
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace lockvane::testing {

// Opens `path` (made when missing), writes `text` there and holds the file
// until it is ended; its process once it was told it wrote all of it, -1
// when it could not.
inline pid_t HoldFileOpen(const std::string& path, const std::string& text = std::string()) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0600);
    const bool wrote = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    (void)!::write(ready[1], wrote ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  const bool holding = holder > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
  ::close(ready[0]);
  if (holding) return holder;
  if (holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  return -1;
}

inline void EndHolder(pid_t holder) {
  if (holder <= 0) return;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
}

}  // namespace lockvane::testing
