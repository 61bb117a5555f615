/*
 * Runs both ends of the channel in one process over a temporary machine folder: a server thread
 * calls ServeOneRequest in a loop while the test thread acts as the tool. SplitClock gives the two
 * threads separate times, so an hour boundary between the ends can be tested. The cases are a
 * round trip with a success and a failure status, clocks on either side of an hour, no listener,
 * malformed raw messages, and a reply slower than the tool's timeout. TearDown sets the shared
 * stop flag, which ends both the serving loop and a waiting accept.
 */
#include "core/advrequest/request_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "core/keys/byte_order.h"
#include "platform/clock/mock_clock.h"
#include "platform/rootsocket/root_socket.h"
#include "testsupport/temp_machine.h"

namespace lockvane::advrequest {
namespace {

constexpr std::int64_t kBeforeHour = 1797245999;  // 2026-12-14 10:59:59 UTC

// Shared by every test: SetUp clears it, TearDown sets it, and stopAsked passes it to
// ServeOneRequest as the stop callback.
std::atomic<bool> g_stop{false};
bool stopAsked() { return g_stop.load(); }

// The service's clock can differ from the tool's: the thread that serves
// reads `serverTime`, every other thread `toolTime`.
class SplitClock : public clock::Clock {
 public:
  // Until serverThread is set its value matches no running thread, so every thread reads toolTime.
  std::int64_t fileTimeNow() override {
    return clock::FileTimeFromUnixSeconds(std::this_thread::get_id() == serverThread ? serverTime.load()
                                                                                       : toolTime.load());
  }
  // Fixed at zero; the request key depends on UTC alone.
  std::uint64_t tickMilliseconds() override { return 0; }
  std::int64_t localOffsetSeconds(std::int64_t) override { return 0; }
  // Both start 100 seconds before the hour, in the same hour.
  std::atomic<std::int64_t> toolTime{kBeforeHour - 100};
  std::atomic<std::int64_t> serverTime{kBeforeHour - 100};
  std::atomic<std::thread::id> serverThread{};
};

class RequestChannelTest : public ::testing::Test {
 protected:
  // The listener exists before each test body runs, so the tool can connect at once; -1 fails the
  // test.
  void SetUp() override {
    g_stop = false;
    m_listener = ListenForRequests();
    ASSERT_GE(m_listener, 0);
  }
  void TearDown() override {
    g_stop = true;
    // Joined before the listener is closed, since the server thread still uses it.
    if (m_server.joinable()) m_server.join();
    rootsocket::Close(m_listener);
  }
  // Serves requests until the test ends.
  void serve() {
    // Each ServeOneRequest returns after one message or when stop is asked, so the loop checks the
    // flag between messages.
    m_server = std::thread([this] {
      while (!stopAsked()) {
        // Counts the call, records the device number and returns m_mountResult as it stands at
        // that request.
        ServeOneRequest(m_listener, [this](const AdvancedRequest& r) {
          ++m_mounts;
          m_lastDevice = r.deviceNumber;
          return m_mountResult.load();
        }, stopAsked);
      }
    });
  }
  AdvancedRequest request() {
    AdvancedRequest r;
    r.command = ADVANCED_CMD_MOUNT;
    // 16 bytes: seven UTF-16 characters and the NUL.
    std::memcpy(r.imagePath, u"C:\\x.vd", 16);
    r.deviceNumber = 7;
    return r;
  }

  lockvane::testing::TempMachine m_machine;
  std::shared_ptr<SplitClock> m_clock = std::make_shared<SplitClock>();
  clock::ScopedClock m_scope{m_clock};
  int m_listener = -1;
  std::thread m_server;
  std::atomic<int> m_mounts{0};
  std::atomic<DWORD> m_lastDevice{0};
  std::atomic<bool> m_mountResult{true};
};

TEST_F(RequestChannelTest, MountRequestAndReplyRoundTrip) {
  serve();
  EXPECT_TRUE(ExchangeMountRequest(request()));
  EXPECT_EQ(m_mounts, 1);
  EXPECT_EQ(m_lastDevice, 7u);
  m_mountResult = false;  // the service's mount failed: -1 comes back
  EXPECT_FALSE(ExchangeMountRequest(request()));
  EXPECT_EQ(m_mounts, 2);
}

// The tool is in the last second of one hour and the server in the first second of the next, so
// their keys differ and mount is never called.
TEST_F(RequestChannelTest, TheHourBoundaryBetweenTheEndsRefuses) {
  m_clock->toolTime = kBeforeHour;
  m_clock->serverTime = kBeforeHour + 1;
  m_server = std::thread([this] {
    m_clock->serverThread = std::this_thread::get_id();
    ServeOneRequest(m_listener, [this](const AdvancedRequest&) { return ++m_mounts, true; }, stopAsked);
  });
  while (m_clock->serverThread.load() == std::thread::id()) std::this_thread::yield();
  EXPECT_FALSE(ExchangeMountRequest(request()));
  EXPECT_EQ(m_mounts, 0);
}

// With no listener and no socket file the connect fails, so no reply timeout is spent.
TEST_F(RequestChannelTest, NoServiceFailsAtOnce) {
  rootsocket::Close(m_listener);
  m_listener = -1;
  std::remove(RequestPipePath().c_str());
  EXPECT_FALSE(ExchangeMountRequest(request()));
}

// Raw messages the tool would never send: what comes back, if anything.
TEST_F(RequestChannelTest, OddMessagesGetTheirAnswers) {
  serve();
  struct Case {
    const char* what;
    std::vector<BYTE> message;
    bool replied;
  };
  // A valid request with only its mode changed to 5: no answer.
  std::vector<BYTE> mode5 = BuildRequestMessage(request());
  core::PutLe32(mode5.data(), 5);
  AdvancedRequest mount3 = request();
  mount3.command = 3;
  const Case cases[] = {
      {"short", {1, 2, 3}, false},
      {"mode 5", mode5, false},
      {"oversize", std::vector<BYTE>(PIPE_MESSAGE_MAX + 1, 100), false},
      {"command 3", BuildRequestMessage(mount3), true},
      {"garbage ciphertext", std::vector<BYTE>{100, 0, 0, 0, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                               9, 10, 11, 12, 13, 14, 15, 16}, true},
  };
  // Oversize means more than PIPE_MESSAGE_MAX bytes; the last case is a header with n = 16 over 16
  // bytes that do not decrypt to a mount, which is answered with -1.
  for (const Case& c : cases) {
    const int fd = rootsocket::Connect(RequestPipePath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rootsocket::Send(fd, c.message.data(), c.message.size())) << c.what;
    // Each case waits at most 3000 ms for an answer.
    auto reply = rootsocket::ReceiveWithin(fd, PIPE_MESSAGE_MAX, 3000);
    EXPECT_EQ(reply.has_value(), c.replied) << c.what;
    if (reply) {
      EXPECT_EQ(*reply, BuildReply(-1)) << c.what;
    }
    rootsocket::Close(fd);
  }
  // None of these reach the mount function.
  EXPECT_EQ(m_mounts, 0);
  // The service keeps serving after all of them.
  EXPECT_TRUE(ExchangeMountRequest(request()));
}

// mount takes 800 ms while the tool waits only 200 ms, so the tool returns false whatever the
// service sends later.
TEST_F(RequestChannelTest, NoReplyInTimeIsFailure) {
  m_server = std::thread([this] {
    ServeOneRequest(m_listener, [](const AdvancedRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      return true;
    }, stopAsked);
  });
  EXPECT_FALSE(ExchangeMountRequest(request(), 200));
}

}  // namespace
}  // namespace lockvane::advrequest
