// The main of every test program. With LOCKVANE_FAIL_ON_SKIP=1, which the
// test command sets, a test that skips itself fails instead: a green run then
// means every test ran, not that some found their conditions missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Adds the failure when the test has ended but before its result is printed
// (end events reach listeners last-added first). Not from OnTestPartResult:
// gtest holds its lock while it reports a result.
class SkipIsFailure : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Skipped()) return;
    ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                  << " skipped, and LOCKVANE_FAIL_ON_SKIP=1 counts a skip as a failure";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* failOnSkip = std::getenv("LOCKVANE_FAIL_ON_SKIP");
  if (failOnSkip != nullptr && std::strcmp(failOnSkip, "1") == 0)
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipIsFailure);
  return RUN_ALL_TESTS();
}
