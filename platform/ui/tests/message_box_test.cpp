/*
 * Checks that MessageBoxW hands its request unchanged to an installed presenter and returns that
 * presenter's answer. It also checks that, with no presenter, MessageBoxW traces the text and
 * picks the default button.
 */
#include "platform/ui/message_box.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace/debug_output.h"

using namespace lockvane::ui;

TEST(MessageBox, PresenterSeesTheRequestAndAnswers) {
  std::vector<MessageBoxRequest> seen;
  auto old = SetMessageBoxPresenter([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return IDNO;
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Lock now?", u"Message", MB_YESNO | MB_ICONQUESTION), IDNO);
  SetMessageBoxPresenter(std::move(old));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, u"Lock now?");
  EXPECT_EQ(seen[0].caption, u"Message");
  EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST(MessageBox, WithoutPresenterTracesAndTakesTheDefaultButton) {
  std::vector<std::string> traces;
  auto oldSink = lockvane::trace::SetSink([&](std::string_view t) { traces.emplace_back(t); });
  struct Case {
    unsigned type;
    int answer;
  };
  // The second button is taken only with MB_DEFBUTTON2: with it, OK/Cancel gives IDCANCEL and
  // Yes/No/Cancel gives IDNO.
  const Case cases[] = {{MB_OK, IDOK},
                        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                        {MB_YESNO, IDYES},
                        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
                        {MB_RETRYCANCEL, IDRETRY}};
  for (const auto& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"text", u"Error", c.type), c.answer) << c.type;
  lockvane::trace::SetSink(std::move(oldSink));
  ASSERT_FALSE(traces.empty());
  // Only the first trace is checked, in the form "MessageBox [caption] text".
  EXPECT_EQ(traces[0], "MessageBox [Error] text");
}
