// Placement beside the taskbar and the fade steps, without a display.
#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/popup_window.h"

namespace lockvane::mfc {
namespace {

// The work area is what the display keeps once the taskbar is taken away, so the expected taskbar
// is the band between them on that edge. Each expected corner keeps a 5-pixel gap from the band
// and from the work area's far edges. Bottom gives x 1920 − 300 − 5 = 1615 and y 1040 − 100 − 5 =
// 935. Top puts y at 40 + 5 = 45, left puts x at 60 + 5 = 65, and right puts x at 1860 − 300 − 5 =
// 1555.
TEST(PopupPlacement, TheTaskbarIsTheBandTheWorkAreaGivesUpAndTheWindowSitsFivePixelsBesideIt) {
  const ScreenRect display{0, 0, 1920, 1080};
  struct Case {
    const char* edge;
    ScreenRect work;
    ScreenRect taskbar;
    ScreenPoint at;  // a 300 x 100 window
  };
  const Case cases[] = {
      {"bottom", {0, 0, 1920, 1040}, {0, 1040, 1920, 1080}, {1615, 935}},
      {"top", {0, 40, 1920, 1080}, {0, 0, 1920, 40}, {1615, 45}},
      {"left", {60, 0, 1920, 1080}, {0, 0, 60, 1080}, {65, 975}},
      {"right", {0, 0, 1860, 1080}, {1860, 0, 1920, 1080}, {1555, 975}},
  };
  for (const Case& c : cases) {
    const ScreenRect taskbar = TaskbarRect(display, c.work);
    EXPECT_EQ(taskbar, c.taskbar) << c.edge;
    EXPECT_EQ(PlaceBesideTaskbar(taskbar, c.work, 300, 100), c.at) << c.edge;
  }
}

// A work area equal to the display leaves no band, so the taskbar rectangle is empty and the
// window sits 5 pixels in from the corner: 1024 − 300 − 5 = 719 and 768 − 100 − 5 = 663.
TEST(PopupPlacement, WithoutATaskbarTheWindowGoesInsideTheBottomRightCornerOfTheWorkArea) {
  const ScreenRect display{0, 0, 1024, 768};
  const ScreenRect taskbar = TaskbarRect(display, display);
  EXPECT_TRUE(taskbar.empty());
  EXPECT_EQ(PlaceBesideTaskbar(taskbar, display, 300, 100), (ScreenPoint{719, 663}));
}

// The expected alphas fit the step times 255 over 100, rounded down, for steps 0 to 99: step 1
// gives 2, step 2 gives 5 and step 99 gives 252. The 101st TickIn reports nothing and returns
// false, leaving the step at 100.
TEST(WindowFade, FadingInRunsOneHundredTicksFromZeroTo252ThenStops) {
  std::vector<int> alphas;
  WindowFade fade([&](int alpha) { alphas.push_back(alpha); });
  int ticks = 0;
  while (fade.TickIn()) ++ticks;
  EXPECT_EQ(ticks, 100);
  ASSERT_EQ(alphas.size(), 100u);
  EXPECT_EQ(alphas[0], 0);
  EXPECT_EQ(alphas[1], 2);
  EXPECT_EQ(alphas[2], 5);
  EXPECT_EQ(alphas.back(), 252);
  EXPECT_EQ(fade.step(), 100);
}

// SetStep reports no alpha of its own. The reports run from 255 down to 2, so reaching step 0 ends
// the fade without ever reporting 0.
TEST(WindowFade, FadingOutStartsFromOpaqueAndEndsWhenTheStepIsZero) {
  std::vector<int> alphas;
  WindowFade fade([&](int alpha) { alphas.push_back(alpha); });
  fade.SetStep(100);
  int ticks = 0;
  while (fade.TickOut()) ++ticks;
  EXPECT_EQ(ticks, 100);
  EXPECT_EQ(alphas.front(), 255);
  EXPECT_EQ(alphas.back(), 2);
  EXPECT_EQ(fade.step(), 0);
}

// SetStep(40) reports nothing and the second MakeOpaque finds the window already opaque, so the
// single recorded 255 comes from the first MakeOpaque.
TEST(WindowFade, MakingOpaqueMidFadeJumpsTo255OnceAndNotAgainWhenAlreadyOpaque) {
  std::vector<int> alphas;
  WindowFade fade([&](int alpha) { alphas.push_back(alpha); });
  fade.SetStep(40);
  fade.MakeOpaque();
  fade.MakeOpaque();
  EXPECT_EQ(alphas, std::vector<int>{255});
  EXPECT_EQ(fade.step(), 100);
}

}  // namespace
}  // namespace lockvane::mfc
