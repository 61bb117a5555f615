#pragma once
// Support for tests that need a display (run under xvfb-run): a gtest main
// that starts wx and the window layer's UI loop on the main thread, event
// pumping, and screenshots of windows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

class wxWindow;

namespace lockvane::mfc::testing {

// Handles events for about `milliseconds`, or until `done` is true. The
// default wait is long enough for a loaded machine of two cores, where a
// window's round trip through root can take seconds; it ends as soon as
// `done` holds.
void PumpEvents(int milliseconds);
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Saves the window's pixels as <build tree>/screenshots/<name>.png and
// returns the path; empty on failure.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

// The top-level window whose title is `title`, shown, or nullptr.
wxWindow* FindShownTopLevel(const std::function<bool(wxWindow*)>& match);

// Raises `top` and waits until the keyboard focus is inside it. Simulated
// keys go wherever the X server's focus is, and on a loaded machine a window
// just shown gets it late; type only after this returns true.
bool WaitForFocusIn(wxWindow* top, wxWindow* control = nullptr, int timeoutMs = 5000);

// The pop-up menus (of any client) mapped on the display now, by X id. Any
// thread: it asks over a connection of its own, quickly enough to look often.
std::vector<unsigned long> MappedPopupMenus();

// A top-level window of the display (a child of the root), of any client.
struct TopLevelWindow {
  unsigned long id = 0;
  bool shown = false;  // mapped and viewable
  long pid = 0;        // the process that drew it, as it says (0: unknown)
  std::string title;   // UTF-8
};
// The display's top-level windows in the X server's stacking order, top
// first. UI thread: it asks over a connection of its own, in-process, so it
// may be called often; a window that goes meanwhile is left out.
std::vector<TopLevelWindow> TopLevelWindowsTopFirst();
// The X id of a top-level window of this process (0 before it has one).
unsigned long XidOf(wxWindow* window);

// Ends a test that failed half-way without leaving a thread waiting on a
// window: presses, in code, the first button of every shown dialog. Used in
// scope guards of tests whose answer comes from another thread.
void PressAnyButtonOfShownDialogs();

// Guards a pending answer: if the test leaves its scope before the answer
// came, the shown dialogs are answered so the thread behind it can end.
template <class T>
class AnswerGuard {
 public:
  explicit AnswerGuard(std::future<T>& answer) : m_answer(answer) {}
  AnswerGuard(const AnswerGuard&) = delete;
  AnswerGuard& operator=(const AnswerGuard&) = delete;
  ~AnswerGuard() {
    for (int tries = 0; tries < 300 && pending(); ++tries) {
      PressAnyButtonOfShownDialogs();
      PumpUntil([this] { return !pending(); }, 100);
    }
    // The thread behind the answer would keep the test from ever ending
    // (its future waits for it): end now, so the failure shows at once.
    if (pending()) {
      std::fputs("AnswerGuard: the answer never came; ending the test program\n", stderr);
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }

 private:
  bool pending() const {
    return m_answer.valid() && m_answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  }
  std::future<T>& m_answer;
};

}  // namespace lockvane::mfc::testing
