#include "platform/fuse/request_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

using lockvane::fuseio::WatchBriefly;

enum class Pipe { kEmpty, kHolding, kClosed };

struct Case {
  const char* name;
  Pipe state;
  ssize_t expectedRead;  // from a non-blocking read after the watch
};

// The watch ends whatever the device holds, and takes nothing from it.
TEST(RequestWatchTest, EndsAndLeavesWhatCameToBeRead) {
  const Case cases[] = {
      {"nothing to read", Pipe::kEmpty, -1},
      {"a request waiting", Pipe::kHolding, 3},
      {"the other end gone", Pipe::kClosed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    if (c.state == Pipe::kHolding) {
      ASSERT_EQ(::write(p[1], "abc", 3), 3);
    }
    if (c.state == Pipe::kClosed) ::close(p[1]);
    WatchBriefly(p[0]);
    char buf[8];
    EXPECT_EQ(::read(p[0], buf, sizeof buf), c.expectedRead);
    ::close(p[0]);
    if (c.state != Pipe::kClosed) ::close(p[1]);
  }
}

// Threads of one loop come back for requests together: each goes on to its
// read, and a watch is free again afterwards.
TEST(RequestWatchTest, ThreadsComingBackTogetherAllGoOn) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([fd = p[0]] {
      for (int round = 0; round < 50; ++round) WatchBriefly(fd);
    });
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  WatchBriefly(p[0]);
  char c;
  EXPECT_EQ(::read(p[0], &c, 1), 1);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
