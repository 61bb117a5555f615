#include "platform/threads/thread_priority.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace lockvane::threads {

namespace {

// Ahead of ordinary work (nice 0), which then gets about a tenth of a CPU
// the urgent work wants; not so far that the rest of the machine stops.
constexpr int kUrgentNice = -10;

// getpriority's answer for one thread, or the nice it had when it cannot
// be read (-1 is a valid nice value, so errno tells).
bool niceOf(pid_t thread, int* nice) {
  errno = 0;
  const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (value == -1 && errno != 0) return false;
  *nice = value;
  return true;
}

}  // namespace

UrgentWork::UrgentWork() : m_thread(::gettid()), m_was(0) {
  if (!niceOf(m_thread, &m_was) || m_was <= kUrgentNice) return;
  m_raised = ::setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread), kUrgentNice) == 0;
}

UrgentWork::~UrgentWork() {
  if (m_raised) ::setpriority(PRIO_PROCESS, static_cast<id_t>(m_thread), m_was);
}

void MakeUrgent(pid_t process) {
  if (process <= 0) return;
  const std::string tasks = "/proc/" + std::to_string(process) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long thread = std::strtol(entry->d_name, &end, 10);
    if (thread <= 0 || end == entry->d_name || *end != '\0') continue;
    int nice = 0;
    if (niceOf(static_cast<pid_t>(thread), &nice) && nice > kUrgentNice)
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kUrgentNice);
  }
  ::closedir(folder);
}

}  // namespace lockvane::threads
