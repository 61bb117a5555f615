// The read-ahead over a disk held in memory, with fetches the test can hold
// back: what a reader takes is what the disk holds, whenever a write lands.
#include "platform/vdiskdriver/read_ahead.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace lockvane::vdiskdriver {
namespace {

constexpr std::size_t kPiece = ReadAhead::kSmallest;
constexpr std::size_t kDiskBytes = 16 * kPiece;

class Disk {
 public:
  Disk() : m_bytes(kDiskBytes) {
    for (std::size_t i = 0; i < m_bytes.size(); ++i) m_bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
  }

  // What the read-ahead's thread runs. Held back while `hold` is set.
  bool fetch(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_fetching.push_back(offset);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_hold; });
    if (m_fail) return false;
    std::memcpy(out, m_bytes.data() + offset, length);
    ++m_fetched;
    m_changed.notify_all();
    return true;
  }

  void write(std::uint64_t offset, std::size_t length, std::uint8_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memset(m_bytes.data() + offset, value, length);
  }

  std::vector<std::uint8_t> at(std::uint64_t offset, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            m_bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
  }

  void hold(bool held) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = held;
    m_changed.notify_all();
  }
  void fail() { m_fail = true; }

  // Waits until a fetch of `offset` began; false after a while.
  bool begun(std::uint64_t offset) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(m_fetching.begin(), m_fetching.end(), offset) != m_fetching.end();
    });
  }
  bool fetched(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_fetched >= count; });
  }
  std::vector<std::uint64_t> fetching() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fetching;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::uint64_t> m_fetching;
  int m_fetched = 0;
  bool m_hold = false;
  std::atomic<bool> m_fail{false};
};

class ReadAheadTest : public ::testing::Test {
 protected:
  // What a reader gets for the piece at `offset`: fetched ahead, or read
  // from the disk as the caller would when the read-ahead has none.
  std::vector<std::uint8_t> read(std::uint64_t offset, bool* ahead = nullptr) {
    std::vector<std::uint8_t> out(kPiece);
    const bool taken = m_ahead.take(offset, out.data(), out.size());
    if (!taken) out = m_disk.at(offset, kPiece);
    m_ahead.read(offset, kPiece);
    if (ahead != nullptr) *ahead = taken;
    return out;
  }

  Disk m_disk;
  ReadAhead m_ahead{[this](std::uint64_t o, std::uint8_t* out, std::size_t l) { return m_disk.fetch(o, out, l); },
                    kDiskBytes};
};

TEST_F(ReadAheadTest, AReaderGoingThroughTakesThePiecesAheadOfIt) {
  read(0);
  read(kPiece);
  ASSERT_TRUE(m_disk.fetched(2));
  EXPECT_EQ(m_disk.fetching(), (std::vector<std::uint64_t>{2 * kPiece, 3 * kPiece}));
  bool ahead = false;
  EXPECT_EQ(read(2 * kPiece, &ahead), m_disk.at(2 * kPiece, kPiece));
  EXPECT_TRUE(ahead);
  // The end of the disk bounds what is fetched.
  for (std::uint64_t at = 3 * kPiece; at < kDiskBytes; at += kPiece) EXPECT_EQ(read(at), m_disk.at(at, kPiece));
  m_ahead.stop();
  for (std::uint64_t at : m_disk.fetching()) EXPECT_LT(at, kDiskBytes);
}

TEST_F(ReadAheadTest, NothingIsFetchedForReadsThatJumpOrAreSmall) {
  read(0);
  read(5 * kPiece);
  read(2 * kPiece);
  std::vector<std::uint8_t> small(4096);
  for (std::uint64_t at = 0; at < 8 * small.size(); at += small.size()) {
    EXPECT_FALSE(m_ahead.take(at, small.data(), small.size()));
    m_ahead.read(at, small.size());
  }
  m_ahead.stop();
  EXPECT_TRUE(m_disk.fetching().empty());
}

// A write over a piece fetched ahead, whether the write lands before, while
// or after it is fetched: the reader gets the written bytes.
TEST_F(ReadAheadTest, AWriteOverAPieceFetchedAheadIsSeen) {
  read(0);
  read(kPiece);
  ASSERT_TRUE(m_disk.fetched(2));
  m_disk.write(2 * kPiece + 10, 100, 0xA1);
  m_ahead.changed(2 * kPiece + 10, 100);
  EXPECT_EQ(read(2 * kPiece), m_disk.at(2 * kPiece, kPiece));

  m_disk.hold(true);
  read(3 * kPiece);  // what was fetched of 3 is taken; 4 and 5 are fetched next
  ASSERT_TRUE(m_disk.begun(4 * kPiece));
  m_disk.write(4 * kPiece, kPiece, 0xB2);
  m_ahead.changed(4 * kPiece, kPiece);
  m_disk.hold(false);
  bool ahead = true;
  EXPECT_EQ(read(4 * kPiece, &ahead), m_disk.at(4 * kPiece, kPiece));
  EXPECT_FALSE(ahead);
}

TEST_F(ReadAheadTest, AFailedFetchLeavesTheReadToTheCaller) {
  m_disk.fail();
  read(0);
  read(kPiece);
  ASSERT_TRUE(m_disk.begun(3 * kPiece));
  bool ahead = true;
  EXPECT_EQ(read(2 * kPiece, &ahead), m_disk.at(2 * kPiece, kPiece));
  EXPECT_FALSE(ahead);
}

TEST_F(ReadAheadTest, StoppedWithAFetchUnderWayItStartsAgainOnTheNextReads) {
  m_disk.hold(true);
  read(0);
  read(kPiece);
  ASSERT_TRUE(m_disk.begun(2 * kPiece));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_disk.hold(false);
  });
  m_ahead.stop();
  release.join();
  read(8 * kPiece);
  read(9 * kPiece);
  ASSERT_TRUE(m_disk.begun(10 * kPiece));
  bool ahead = false;
  ASSERT_TRUE(m_disk.fetched(3));
  EXPECT_EQ(read(10 * kPiece, &ahead), m_disk.at(10 * kPiece, kPiece));
  EXPECT_TRUE(ahead);
}

std::atomic<long> g_signalledThread{0};

// ntfs-3g stops on a signal its own thread must get.
TEST_F(ReadAheadTest, ItsThreadTakesNoSignal) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = [](int) { g_signalledThread = syscall(SYS_gettid); };
  sigaction(SIGUSR1, &action, &previous);
  read(0);
  read(kPiece);
  ASSERT_TRUE(m_disk.fetched(2));
  for (int i = 0; i < 20; ++i) {
    g_signalledThread = 0;
    kill(getpid(), SIGUSR1);
    while (g_signalledThread == 0) std::this_thread::yield();
    EXPECT_EQ(g_signalledThread, syscall(SYS_gettid));
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace lockvane::vdiskdriver
