/*
 * Installs a capturing sink, checks that null text never reaches it, and checks that restoring the
 * previous sink stops the capture.
 */
#include "platform/trace/debug_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(DebugOutput, SinkReceivesTextAndCanBeRestored) {
  std::vector<std::string> seen;
  auto old = lockvane::trace::SetSink([&](std::string_view t) { seen.emplace_back(t); });
  OutputDebugStringA("LV4AdvTool: hello");
  OutputDebugStringA(nullptr);
  lockvane::trace::SetSink(std::move(old));
  OutputDebugStringA("not captured");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "LV4AdvTool: hello");
}
