/*
 * Places pop-ups beside the taskbar and steps their fades. TaskbarRect turns a display and its
 * work area into the band the work area gives up. PlaceBesideTaskbar reads that band's shape and
 * position to pick a side.
 */
#include "platform/mfc/popup_window.h"

namespace lockvane::mfc {

namespace {
constexpr int kGap = 5;
}

ScreenRect TaskbarRect(const ScreenRect& display, const ScreenRect& work) {
  if (display.empty() || work.empty()) return {};
  // The first edge where the work area falls short decides: display 0,0,1920,1080 and work area
  // 0,0,1920,1040 pass the top check and give the band 0,1040,1920,1080.
  if (work.top > display.top) return {display.left, display.top, display.right, work.top};
  if (work.bottom < display.bottom) return {display.left, work.bottom, display.right, display.bottom};
  if (work.left > display.left) return {display.left, display.top, work.left, display.bottom};
  if (work.right < display.right) return {work.right, display.top, display.right, display.bottom};
  return {};
}

ScreenPoint PlaceBesideTaskbar(const ScreenRect& t, const ScreenRect& work, int width, int height) {
  if (t.empty()) return {work.right - width - kGap, work.bottom - height - kGap};
  const bool atOrigin = t.left == 0 && t.top == 0;
  // A bar taller than wide stands at a side. The band 0,1040,1920,1080 is wider and not at the
  // origin, so a 300 x 100 window goes to 1615,935.
  if (t.height() > t.width()) {
    if (atOrigin) return {t.right + kGap, t.bottom - height - kGap};    // left
    return {t.left - width - kGap, t.bottom - height - kGap};           // right
  }
  if (atOrigin) return {t.right - width - kGap, t.bottom + kGap};       // top
  return {t.right - width - kGap, t.top - height - kGap};               // bottom
}

bool WindowFade::TickIn() {
  if (m_step >= 100) return false;
  // Step 99 gives 99 x 255 / 100 = 252, the last alpha of a fade-in.
  SetAlpha(m_step * 255 / 100);
  ++m_step;
  return true;
}

bool WindowFade::TickOut() {
  if (m_step <= 0) return false;
  SetAlpha(m_step * 255 / 100);
  --m_step;
  return true;
}

void WindowFade::MakeOpaque() {
  if (m_step < 100) {
    m_step = 100;
    SetAlpha(255);
  }
}

}  // namespace lockvane::mfc
