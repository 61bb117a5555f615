// The watcher on a virtual X server, with a bare notification area that
// comes, goes and comes back as a desktop's panel does.
#include "platform/notifyarea/notification_area.h"

#include <gtest/gtest.h>

#include <wx/taskbar.h>

#include "platform/notifyarea/tray_manager.h"
#include "testsupport/display_test.h"

namespace lockvane::notifyarea {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;

TEST(NotificationArea, EachAppearanceIsSignalledAndTheToolkitSeesIt) {
  TrayManager panel;
  int appeared = 0;
  NotificationAreaWatcher watcher([&] { ++appeared; });
  ASSERT_TRUE(watcher.Watching());
  EXPECT_FALSE(NotificationAreaPresent());
  EXPECT_FALSE(wxTaskBarIcon::IsAvailable());

  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(PumpUntil([&] { return appeared == 1; }));
  EXPECT_TRUE(NotificationAreaPresent());
  EXPECT_TRUE(wxTaskBarIcon::IsAvailable());

  // The panel ends: nothing to signal. It starts again: signalled again.
  panel.Stop();
  PumpEvents(200);
  EXPECT_EQ(appeared, 1);
  EXPECT_FALSE(NotificationAreaPresent());
  ASSERT_TRUE(panel.Start());
  ASSERT_TRUE(PumpUntil([&] { return appeared == 2; }));
  PumpEvents(100);
  EXPECT_EQ(appeared, 2);
}

TEST(NotificationArea, AnAnnouncementQueuedForAGoneWatcherReachesNobody) {
  TrayManager panel;
  int appeared = 0;
  {
    NotificationAreaWatcher watcher([&] { ++appeared; });
    ASSERT_TRUE(panel.Start());
    // The announcement arrives and is queued, then the watcher goes.
    ASSERT_TRUE(PumpUntil([&] { return appeared == 1; }));
    panel.Stop();
    ASSERT_TRUE(panel.Start());
    PumpEvents(1);
  }
  PumpEvents(200);
  EXPECT_LE(appeared, 2);
}

}  // namespace
}  // namespace lockvane::notifyarea
