#pragma once
// Work a person waits on that must end soon whatever else the machine does
// (taking every drive down when the key is pulled) runs ahead of ordinary
// work: a thread's nice value (Linux keeps one per thread) is lowered while
// the work lasts. Only root may lower it; elsewhere nothing changes.
#include <sys/types.h>

namespace lockvane::threads {

// The calling thread runs ahead of ordinary work until this goes; threads
// it starts meanwhile start ahead as well. The thread's own priority is put
// back after.
class UrgentWork {
 public:
  UrgentWork();
  ~UrgentWork();
  UrgentWork(const UrgentWork&) = delete;
  UrgentWork& operator=(const UrgentWork&) = delete;

 private:
  pid_t m_thread;
  int m_was;
  bool m_raised = false;
};

// Every thread of `process` runs ahead of ordinary work from now on (a
// file system that is ending and has its last flush to do).
void MakeUrgent(pid_t process);

}  // namespace lockvane::threads
