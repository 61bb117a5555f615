/*
 * Tests TraceMessage, which formats printf-style arguments into one trace line per call, with no
 * prefix or line ending, and cuts long output. TraceCapture installs a collecting sink for its
 * lifetime and restores the previous one when destroyed.
 */
#include "core/system/trace_message.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace/debug_output.h"

namespace {

class TraceCapture {
 public:
  TraceCapture() {
    // The sink keeps this object's address, so the capture must stay where it is while the sink is
    // installed.
    m_old = lockvane::trace::SetSink([this](std::string_view t) { m_lines.emplace_back(t); });
  }
  ~TraceCapture() { lockvane::trace::SetSink(std::move(m_old)); }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  lockvane::trace::Sink m_old;
  std::vector<std::string> m_lines;
};

TEST(TraceMessage, FormatsWithoutPrefixOrLineEnd) {
  TraceCapture capture;
  TraceMessage("In bound message: dwProccessMode = %d, dwMessage = %08x", 3, 0xBEEFu);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "In bound message: dwProccessMode = 3, dwMessage = 0000beef");
}

TEST(TraceMessage, LongOutputIsCutInsideTheBuffer) {
  TraceCapture capture;
  const std::string big(5000, 'x');
  TraceMessage("%s", big.c_str());
  ASSERT_EQ(capture.lines().size(), 1u);
  // 5000 characters come out as 2047.
  EXPECT_EQ(capture.lines()[0], std::string(2047, 'x'));
}

}  // namespace
