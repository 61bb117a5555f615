#include "platform/prompter/unmount_retry_prompt.h"

#include <gtest/gtest.h>

#include <vector>

namespace lockvane::prompter {
namespace {

class UnmountRetryPromptTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUnmountRetryPresenter({}); }

  // Installs a presenter that plays `script` and counts how often it was asked.
  void script(std::vector<UnmountRetryAnswer> answers) {
    m_answers = std::move(answers);
    SetUnmountRetryPresenter([this](const UnmountRetryQuestion& q) {
      m_letters.push_back(q.letter);
      const std::size_t i = m_asked++;
      return i < m_answers.size() ? m_answers[i] : UnmountRetryAnswer{IDOK, 0};
    });
  }

  std::vector<UnmountRetryAnswer> m_answers;
  std::vector<char> m_letters;
  std::size_t m_asked = 0;
};

TEST_F(UnmountRetryPromptTest, WithoutAPresenterTheAnswerIsRetry) {
  UnmountRetryAnswer a = AskUnmountRetry({'M', 1, {}});
  EXPECT_EQ(a.result, IDOK);
  EXPECT_EQ(a.force, 0);
}

TEST_F(UnmountRetryPromptTest, CancelEndsTheDialogOnlyWhenAllowed) {
  struct Case {
    int allowCancel;
    std::vector<UnmountRetryAnswer> script;
    int result;
    BYTE force;
    std::size_t asked;
  };
  const Case cases[] = {
      {1, {{IDOK, 0}}, IDOK, 0, 1},
      {0, {{IDOK, 1}}, IDOK, 1, 1},
      {1, {{IDCANCEL, 0}}, IDCANCEL, 0, 1},
      // Esc does nothing: the dialog stays until Retry or Force is pressed.
      {0, {{IDCANCEL, 0}, {IDCANCEL, 0}, {IDOK, 1}}, IDOK, 1, 3},
      // Any other button code counts as the dialog's OK; force is a flag.
      {0, {{IDYES, 7}}, IDOK, 1, 1},
  };
  for (const Case& c : cases) {
    m_asked = 0;
    script(c.script);
    UnmountRetryAnswer a = AskUnmountRetry({'M', c.allowCancel, {}});
    EXPECT_EQ(a.result, c.result) << "allow-cancel " << c.allowCancel;
    EXPECT_EQ(a.force, c.force);
    EXPECT_EQ(m_asked, c.asked);
  }
}

TEST_F(UnmountRetryPromptTest, AnAbandonedQuestionStopsAskingAgain) {
  SetUnmountRetryPresenter([](const UnmountRetryQuestion&) { return UnmountRetryAnswer{IDCANCEL, 0}; });
  int checks = 0;
  UnmountRetryAnswer a = AskUnmountRetry({'M', 0, [&] { return ++checks >= 3; }});
  EXPECT_EQ(a.result, IDCANCEL);
  EXPECT_EQ(checks, 3);
}

}  // namespace
}  // namespace lockvane::prompter
