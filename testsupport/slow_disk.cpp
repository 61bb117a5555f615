/*
 * Drives the lv_slow_disk helper over two pipes, one line per question and one per answer. The
 * constructor spawns the helper in its own process group and reads its first line. The destructor
 * closes the helper's input so it unmounts and ends, then waits for it.
 */
#include "testsupport/slow_disk.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace lockvane::testing {

SlowDisk::SlowDisk(const std::string& helper, const std::string& folder, std::size_t bytes) {
  int to[2] = {-1, -1}, from[2] = {-1, -1};
  // Close-on-exec: only the helper may hold its ends, or it would never see
  // the test end.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
    m_error = "no pipe";
    return;
  }
  // dup2 drops close-on-exec from the copies, so the helper keeps them as its standard input and
  // output while the originals close at exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  const std::string size = std::to_string(bytes);
  std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(folder.c_str()),
                             const_cast<char*>(size.c_str()), nullptr};
  // Its own process group: a signal to the test's group leaves it serving.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  if (::posix_spawn(&m_helper, helper.c_str(), &actions, &attributes, argv.data(), environ) != 0) m_helper = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to[0]);
  ::close(from[1]);
  // The child's ends are closed above, so a helper that dies gives end of file rather than a read
  // that blocks forever.
  m_to = to[1];
  m_from = from[0];
  if (m_helper < 0) {
    m_error = "cannot start " + helper;
    return;
  }
  // An empty line sends nothing and only reads the greeting.
  const std::string first = ask("");
  m_mounted = first == "ready";
  if (!m_mounted) m_error = first.empty() ? "the helper ended" : first;
}

SlowDisk::~SlowDisk() {
  // The helper unmounts once its input ends.
  if (m_to >= 0) ::close(m_to);
  if (m_helper > 0) ::waitpid(m_helper, nullptr, 0);
  if (m_from >= 0) ::close(m_from);
}

std::string SlowDisk::ask(const std::string& line) {
  if (!line.empty()) {
    const std::string out = line + "\n";
    if (::write(m_to, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {};
  }
  // Reading one byte at a time means no read takes the start of a later answer. End of file before
  // any byte gives an empty answer.
  std::string answer;
  char c = 0;
  while (::read(m_from, &c, 1) == 1 && c != '\n') answer += c;
  return answer;
}

bool SlowDisk::SetFlushDelay(std::chrono::milliseconds delay) {
  return ask("delay " + std::to_string(delay.count())).rfind("ok", 0) == 0;
}

unsigned SlowDisk::Flushes() { return count("flushes"); }

unsigned SlowDisk::FlushesBegun() { return count("begun"); }

unsigned SlowDisk::count(const std::string& what) {
  const std::string answer = ask(what);
  // "ok 12" is parsed from offset 3 and gives 12. An error line or no answer gives 0.
  return answer.rfind("ok ", 0) == 0 ? static_cast<unsigned>(std::strtoul(answer.c_str() + 3, nullptr, 10)) : 0;
}

}  // namespace lockvane::testing
