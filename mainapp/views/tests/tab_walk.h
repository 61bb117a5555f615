#pragma once
// Test support: walks a shown dialog's tab stops with real Tab and Shift+Tab
// presses and checks each stop against the template (the shown, enabled
// controls that carry kTabStop, in template order, wrapping round).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "platform/mfc/dialog.h"
#include "testsupport/display_test.h"

namespace lockvane::mainapp::test {

inline int FocusedId(mfc::Dialog& dialog) {
  mfc::Control* c = dialog.FocusedControl();
  return c != nullptr ? c->GetDlgCtrlID() : 0;
}

inline std::vector<int> ShownTabStops(mfc::Dialog& dialog) {
  std::vector<int> stops;
  for (const mfc::ControlTemplate& c : dialog.Template()->controls) {
    mfc::Control* control = dialog.GetDlgItem(c.id);
    if ((c.style & mfc::kTabStop) && control != nullptr && control->Window()->IsShown() &&
        control->Window()->IsThisEnabled()) {
      stops.push_back(c.id);
    }
  }
  return stops;
}

// Starts on the first stop; every press must land on the expected control
// (so never on a label).
inline void ExpectTabWalk(mfc::Dialog& dialog, const std::string& name) {
  SCOPED_TRACE(name);
  const std::vector<int> stops = ShownTabStops(dialog);
  ASSERT_FALSE(stops.empty());
  // Prompts move the focus to their edit once their bring-to-front timer
  // fires (300 or 500 ms after they open): walk after that.
  mfc::testing::PumpEvents(700);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(dialog.WxWindow(), dialog.GetDlgItem(stops.front())->Window()));
  wxUIActionSimulator input;
  const std::size_t n = stops.size();
  for (std::size_t i = 1; i <= n; ++i) {
    const int expected = stops[i % n];
    input.Char(WXK_TAB);
    EXPECT_TRUE(mfc::testing::PumpUntil([&] { return FocusedId(dialog) == expected; }, 2000))
        << "Tab to " << expected << ", focus on " << FocusedId(dialog);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    const int expected = stops[(n - i) % n];
    input.Char(WXK_TAB, wxMOD_SHIFT);
    EXPECT_TRUE(mfc::testing::PumpUntil([&] { return FocusedId(dialog) == expected; }, 2000))
        << "Shift+Tab to " << expected << ", focus on " << FocusedId(dialog);
  }
}

}  // namespace lockvane::mainapp::test
