#pragma once
// What pop-up windows beside the notification area share, without any
// toolkit: where such a window goes from the display's geometry, and its
// fades as steps that hand an opacity to a sink. The sink is the window's
// transparency where a compositor exists and anything at all in tests.
#include <functional>

namespace lockvane::mfc {

// Screen pixels, right and bottom exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const ScreenRect&) const = default;
};

// The taskbar of a display: the band between its geometry and its work
// area along the edge the work area gives up. Empty when the work area is
// the whole display (no panel reserves space).
ScreenRect TaskbarRect(const ScreenRect& display, const ScreenRect& workArea);

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Top-left of a width x height window 5 pixels beside the taskbar: a bar
// taller than wide is at the left edge when its left and top are 0, else at
// the right; a wider one at the top when its left and top are 0, else at the
// bottom. Without a taskbar the window goes 5 pixels inside the bottom-right
// corner of the work area.
ScreenPoint PlaceBesideTaskbar(const ScreenRect& taskbar, const ScreenRect& workArea, int width, int height);

// A window's fade: a step from 0 (transparent) to 100 (opaque) moved one a
// tick. Each tick hands the opacity of the step before the change
// (step x 255 / 100) to the sink, so a fade-in ends at 252 and a fade-out
// starts from 255.
class WindowFade {
 public:
  using AlphaSink = std::function<void(int alpha)>;
  explicit WindowFade(AlphaSink sink) : m_sink(std::move(sink)) {}

  int step() const { return m_step; }
  void SetStep(int step) { m_step = step < 0 ? 0 : step > 100 ? 100 : step; }

  // Fade-in tick: false once the step has reached 100 (the timer stops).
  bool TickIn();
  // Fade-out tick: false once the step has reached 0 (the window closes).
  bool TickOut();
  // Fully opaque at once (a new message, the mouse over the window).
  void MakeOpaque();
  // Opacity straight to the sink, the step unchanged.
  void SetAlpha(int alpha) { if (m_sink) m_sink(alpha); }

 private:
  AlphaSink m_sink;
  int m_step = 0;
};

}  // namespace lockvane::mfc
