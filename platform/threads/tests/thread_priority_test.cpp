#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/threads/thread_priority.h"

namespace lockvane::threads {
namespace {

int niceOf(pid_t thread) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); }

// Urgent work runs ahead of the ordinary, with the threads it starts, and
// its thread is ordinary again after; a thread already further ahead keeps
// its place.
TEST(UrgentWork, RunsAheadWhileItLastsWithWhatItStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may run ahead";
  std::thread([] {
    const pid_t self = ::gettid();
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(self), 3), 0);
    {
      const UrgentWork urgent;
      EXPECT_LT(niceOf(self), 0);
      int started = 0;
      std::thread([&] { started = niceOf(::gettid()); }).join();
      EXPECT_EQ(started, niceOf(self));
    }
    EXPECT_EQ(niceOf(self), 3);
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(self), -19), 0);
    {
      const UrgentWork urgent;
      EXPECT_EQ(niceOf(self), -19);
    }
    EXPECT_EQ(niceOf(self), -19);
  }).join();
}

TEST(UrgentWork, AnotherProcessRunsAheadFromThenOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may run ahead";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  MakeUrgent(child);
  EXPECT_LT(niceOf(child), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace lockvane::threads
