#pragma once
// Where the window manager stands a top-level window's frame (title bar and
// borders included), read from the X server at the time of asking: the
// toolkit's own idea of it may lag a move by the manager or leave the
// decorations out.
#include <gtk/gtk.h>

namespace lockvane::mfc {

struct FrameEdges {
  int left = 0, right = 0, top = 0, bottom = 0;
};

struct FrameRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The decorations around the realized top-level `window` (_NET_FRAME_EXTENTS).
// A window not mapped yet has none until the window manager is asked for
// them; `ask` asks it and waits a moment for its answer. False when there is
// no X window, no window manager, or no answer.
bool FrameEdgesOf(GtkWidget* window, bool ask, FrameEdges* edges);

// The frame of the mapped top-level `window` on the screen: its client area
// where the X server has it, widened by its decorations. False when there is
// no X window or it is not mapped.
bool ScreenFrameOf(GtkWidget* window, FrameRect* frame);

struct FramePoint {
  int x = 0, y = 0;
};

// Where the frame of a window whose client area is `width` x `height` and
// whose decorations are `edges` stands centred on `area`, kept inside `work`.
FramePoint CentredFrame(const FrameRect& area, const FrameRect& work, int width, int height, const FrameEdges& edges);

// The window manager may decorate a window otherwise than it said before the
// window was mapped (a dialog of fixed size loses its resize handle): once
// the unmapped top-level `window` is mapped, it is centred on `area` again
// if its decorations are not `guessed`.
void CentreAgainWhenMapped(GtkWidget* window, const FrameRect& area, const FrameRect& work, const FrameEdges& guessed);

}  // namespace lockvane::mfc
