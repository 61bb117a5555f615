/*
 * Checks that the unmount-retry question asked through the prompter is answered by the unmount
 * retry dialog. Clicking builds a scripted ModalRunner that opens the dialog's registered template
 * on fake controls, clicks the listed buttons in order until the dialog ends, and returns the
 * result. Each test installs a presenter made by MakeUnmountRetryPresenter around such a runner,
 * and TearDown clears it so no later test sees it.
 */
#include "mainapp/dialogs/dialog_runner.h"

#include "mainapp/dialogs/templates/unmount_retry_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "platform/prompter/unmount_retry_prompt.h"

namespace lockvane::mainapp::test {
namespace {

// A runner that opens the dialog on fake controls and clicks `clicks` in
// turn until one ends it.
ModalRunner Clicking(std::vector<int> clicks, std::vector<std::u16string>* captions = nullptr) {
  // The clicks are copied into the runner. The caption list is written through its pointer only
  // when one was given.
  return [clicks, captions](DialogLogic& logic, const std::function<bool()>& abandoned) {
    FakeControls window{*lockvane::mfc::FindDialogTemplate(logic.templateId())};
    logic.InitDialog(window);
    if (captions != nullptr) captions->push_back(window.caption);
    for (int id : clicks) {
      // The abandoned check runs before every click. When it is true no click is made, and with
      // nothing ended the runner returns IDCANCEL.
      if (abandoned && abandoned()) break;
      logic.OnCommand(id);
      if (window.ended) break;
    }
    logic.Destroy();
    // A script that never ends the dialog counts as IDCANCEL.
    return window.ended.value_or(IDCANCEL);
  };
}

class UnmountRetryPresenterTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    lockvane::mfc::RegisterDialogTemplate(UnmountRetryDialogTemplate());
  }
  void TearDown() override { lockvane::prompter::SetUnmountRetryPresenter({}); }
};

TEST_F(UnmountRetryPresenterTest, TheWorkersQuestionIsAnsweredByTheDialog) {
  const struct {
    int allowCancel;
    std::vector<int> clicks;
    int result;
    BYTE force;
  } cases[] = {
      {0, {IDOK, IDC_UNMOUNT_RETRY}, IDOK, 0},
      {0, {IDCANCEL, IDC_UNMOUNT_FORCE}, IDOK, 1},
      {1, {IDCANCEL}, IDCANCEL, 0},
      {1, {IDC_UNMOUNT_FORCE}, IDOK, 1},
  };
  // In the second case cancelling is not allowed: IDCANCEL does not end the dialog, and the force
  // click that follows gives IDOK with force 1. Retry gives IDOK without force.
  for (const auto& c : cases) {
    std::vector<std::u16string> captions;
    lockvane::prompter::SetUnmountRetryPresenter(MakeUnmountRetryPresenter(Clicking(c.clicks, &captions)));
    lockvane::prompter::UnmountRetryQuestion question;
    question.letter = 'K';
    question.allowCancel = c.allowCancel;
    const auto answer = lockvane::prompter::AskUnmountRetry(question);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.force, c.force);
    ASSERT_EQ(captions.size(), 1u);
    // The caption carries the drive letter from the question, here K.
    EXPECT_EQ(captions[0], u"Safetybox [K:] is failed to be locked.");
  }
}

TEST_F(UnmountRetryPresenterTest, AnAbandonedQuestionEndsWithoutAnAnswer) {
  lockvane::prompter::SetUnmountRetryPresenter(MakeUnmountRetryPresenter(Clicking({IDC_UNMOUNT_FORCE})));
  lockvane::prompter::UnmountRetryQuestion question;
  question.letter = 'K';
  question.allowCancel = 0;
  // Abandoned from the start, so the scripted force click is never made and the answer stays
  // IDCANCEL with force 0.
  question.abandoned = [] { return true; };
  const auto answer = lockvane::prompter::AskUnmountRetry(question);
  EXPECT_EQ(answer.result, IDCANCEL);
  EXPECT_EQ(answer.force, 0);
}

}  // namespace
}  // namespace lockvane::mainapp::test
