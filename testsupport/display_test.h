#pragma once
// Support for tests that need a display (run under xvfb-run): a gtest main
// that starts wx and the window layer's UI loop on the main thread, event
// pumping, and screenshots of windows.
#include <functional>
#include <string>

class wxWindow;

namespace lockvane::mfc::testing {

// Handles events for about `milliseconds`, or until `done` is true.
void PumpEvents(int milliseconds);
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Saves the window's pixels as <build tree>/screenshots/<name>.png and
// returns the path; empty on failure.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// The top-level window whose title is `title`, shown, or nullptr.
wxWindow* FindShownTopLevel(const std::function<bool(wxWindow*)>& match);

}  // namespace lockvane::mfc::testing
