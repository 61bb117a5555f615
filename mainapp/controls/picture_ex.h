#pragma once
// CPictureEx: a picture from the program's resources that animates when it
// is a GIF of two or more frames. The GIF walker (gif_frames.h) cuts the
// frames, wxImage decodes each once, and a timer of the window's own (the
// UI thread: GTK draws there only) steps them onto an off-screen canvas
// that a paint copies in one blit. The canvas starts in the window's
// background colour, which shows through wherever a frame is transparent.
// While the control is not on the screen (it or its window hidden) the
// animation waits where it is and goes on when it shows: nobody sees the
// frames, and a hidden busy picture costs no time.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "mainapp/controls/gif_frames.h"
#include "platform/mfc/dialog.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

class CPictureEx : public wxWindow, private GifCanvas {
 public:
  CPictureEx(wxWindow* parent, int id, const wxPoint& at, const wxSize& size);
  ~CPictureEx() override;

  static mfc::ControlFactory Factory();
  static CPictureEx* From(mfc::Control* control);

  // A GIF resource of the program; FALSE when there is none or it cannot be
  // read. The control takes the picture's size.
  BOOL LoadFromResource(int id);
  BOOL LoadFromMemory(std::span<const std::uint8_t> data);
  // 1 when a still picture was drawn; 0 when an animation started, nothing is
  // loaded, or it already plays (a second start starts nothing).
  BOOL StartDrawing();
  void UnloadPicture();

  // Playing includes waiting, off the screen, for the control to show.
  bool IsPlaying() const { return m_timer.IsRunning() || m_paused; }
  // Playing but not stepping: the control is off the screen.
  bool IsPaused() const { return m_paused; }
  std::size_t FrameCount() const { return m_frames.size(); }
  std::size_t CurrentFrame() const { return m_player ? m_player->Current() : 0; }
  // The canvas as painted (tests read its pixels).
  const wxBitmap& Canvas() const { return m_canvas; }

 private:
  void onPaint(wxPaintEvent&);
  void onTimer(wxTimerEvent&);
  void onShown(wxShowEvent&);
  void step();
  bool createCanvas(int width, int height);
  // GifCanvas
  void Fill(int left, int top, int width, int height) override;
  void Save(int left, int top, int width, int height) override;
  void Restore() override;
  bool Draw(std::size_t frame) override;
  void Invalidate() override { Refresh(false); }

  wxTimer m_timer;
  bool m_paused = false;
  // The top-level window whose showing may bring the control on screen.
  wxWindow* m_topLevel = nullptr;
  wxColour m_background;
  wxBitmap m_canvas;
  wxBitmap m_single;
  wxPoint m_singleAt;  // its place on the canvas
  std::vector<wxBitmap> m_frames;
  std::vector<GifFrameInfo> m_info;
  std::optional<GifPlayer> m_player;
  wxBitmap m_saved;
  wxPoint m_savedAt;
};

}  // namespace lockvane::mainapp
