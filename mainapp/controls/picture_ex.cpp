/*
 * Shows a still picture, or plays a multi-frame GIF on an off-screen canvas that onPaint copies.
 * LoadFromMemory always unloads first. It then uses ReadGif to decode a non-GIF or single-frame
 * picture once into `m_single`, or each frame into `m_frames` with its placement in `m_info`, and
 * createCanvas sizes the control and fills the canvas with the parent's colour. StartDrawing blits
 * the still picture, or creates a GifPlayer whose Step works the canvas through this object's
 * Fill, Save, Restore, Draw and Invalidate and returns the delay for a one-shot timer. When the
 * timer fires while the control is off screen, playing pauses, and a show event of the control or
 * its top-level window resumes it.
 */
#include "mainapp/controls/picture_ex.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/mfc/resources.h"

namespace lockvane::mainapp {

namespace {

wxImage decode(std::span<const std::uint8_t> bytes) {
  wxImage image;
  if (bytes.empty()) return image;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  // Log messages are silenced only while this object lives, so a bad frame raises no error report.
  wxLogNull quiet;  // a frame that does not decode is simply left out
  image.LoadFile(stream, wxBITMAP_TYPE_ANY);
  return image;
}

}  // namespace

CPictureEx::CPictureEx(wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
    : wxWindow(parent, id, at, size, wxBORDER_NONE), m_timer(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CPictureEx::onPaint, this);
  Bind(wxEVT_TIMER, &CPictureEx::onTimer, this);
  // The control comes on screen when it or its window is shown.
  Bind(wxEVT_SHOW, &CPictureEx::onShown, this);
  m_topLevel = wxGetTopLevelParent(this);
  // A show event does not pass from the top-level window down to its children, so the control
  // listens there as well. The check keeps it from binding twice.
  if (m_topLevel != nullptr && m_topLevel != this) m_topLevel->Bind(wxEVT_SHOW, &CPictureEx::onShown, this);
}

CPictureEx::~CPictureEx() {
  m_timer.Stop();
  // The top-level window may outlive this control, so its handler is removed here.
  if (m_topLevel != nullptr && m_topLevel != this) m_topLevel->Unbind(wxEVT_SHOW, &CPictureEx::onShown, this);
}

mfc::ControlFactory CPictureEx::Factory() {
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string&) -> wxWindow* {
    return new CPictureEx(parent, spec.id, {spec.rect.x, spec.rect.y}, {spec.rect.width, spec.rect.height});
  };
}

CPictureEx* CPictureEx::From(mfc::Control* control) {
  return control != nullptr ? dynamic_cast<CPictureEx*>(control->Window()) : nullptr;
}

BOOL CPictureEx::LoadFromResource(int id) {
  auto data = mfc::FindResourceData(mfc::ResourceType::Gif, id);
  if (data.empty()) return FALSE;
  return LoadFromMemory(data);
}

BOOL CPictureEx::LoadFromMemory(std::span<const std::uint8_t> data) {
  // Any failure below leaves the control with nothing loaded.
  UnloadPicture();
  const GifContent content = ReadGif(data);
  if (!content.ok) return FALSE;
  if (!content.isGif) {
    wxImage image = decode(data);
    if (!image.IsOk()) return FALSE;
    m_single = wxBitmap(image);
    return createCanvas(image.GetWidth(), image.GetHeight()) ? TRUE : FALSE;
  }
  if (content.frameCount == 1) {
    // Shown on the file's logical screen, the frame at its place there
    // (a decoder gives either the frame alone or the whole screen).
    wxImage image = decode(data);
    if (!image.IsOk()) return FALSE;
    GifWalker walker(data);
    const std::optional<GifFrame> frame = walker.ExtractFrame();
    // A 20x10 frame at (5,5) decoded as 20x10 is drawn at (5,5); decoded as the whole 40x30
    // screen, it is drawn at (0,0).
    if (frame && image.GetWidth() == frame->width && image.GetHeight() == frame->height)
      m_singleAt = wxPoint(frame->left, frame->top);
    m_single = wxBitmap(image);
    return createCanvas(content.width, content.height) ? TRUE : FALSE;
  }
  for (const GifFrame& frame : content.frames) {
    wxImage image = decode(frame.gif);
    GifFrameInfo info{frame.width, frame.height, frame.left, frame.top, frame.delay, frame.disposal, image.IsOk()};
    // A decoder gives the frame at its place on a screen-sized image; keep
    // only the frame's own rectangle.
    if (image.IsOk() && (image.GetWidth() != frame.width || image.GetHeight() != frame.height)) {
      // A 20x10 frame at (5,5) inside a 40x30 decoded screen keeps the rectangle (5,5,20,10); a
      // frame lying wholly outside the image gives an empty rectangle.
      const wxRect inside = wxRect(frame.left, frame.top, frame.width, frame.height)
                                .Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
      if (inside.IsEmpty()) {
        info.drawable = false;
      } else {
        image = image.GetSubImage(inside);
      }
    }
    // An undrawable frame still takes a slot, so frame indexes match `m_info`; Draw returns false
    // for it.
    m_frames.push_back(info.drawable ? wxBitmap(image) : wxBitmap());
    m_info.push_back(info);
  }
  // Frames that do not decode are left out; with none left there is nothing to show.
  if (std::none_of(m_info.begin(), m_info.end(), [](const GifFrameInfo& f) { return f.drawable; })) {
    UnloadPicture();
    return FALSE;
  }
  return createCanvas(content.width, content.height) ? TRUE : FALSE;
}

bool CPictureEx::createCanvas(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  SetSize(width, height);
  // The colour is taken at load time and used by every Fill.
  m_background = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : *wxWHITE;
  m_canvas = wxBitmap(width, height);
  if (!m_canvas.IsOk()) return false;
  Fill(0, 0, width, height);
  return true;
}

BOOL CPictureEx::StartDrawing() {
  if (!m_canvas.IsOk()) return FALSE;
  if (!m_frames.empty()) {
    if (IsPlaying()) return FALSE;
    // The player lives until the next unload, so a later start goes on from its current frame.
    if (!m_player) m_player.emplace(m_info, m_canvas.GetWidth(), m_canvas.GetHeight());
    step();
    return FALSE;
  }
  if (!m_single.IsOk()) return FALSE;
  wxMemoryDC dc(m_canvas);
  dc.DrawBitmap(m_single, m_singleAt, true);
  // Deselects the canvas from the DC before Refresh queues the paint that copies it.
  dc.SelectObject(wxNullBitmap);
  Refresh(false);
  return TRUE;
}

void CPictureEx::UnloadPicture() {
  m_timer.Stop();
  m_paused = false;
  m_player.reset();
  m_frames.clear();
  m_info.clear();
  m_single = wxBitmap();
  m_singleAt = wxPoint();
  m_canvas = wxBitmap();
  m_saved = wxBitmap();
}

// Each step draws one frame and arms the one-shot timer with the delay Step returns, in
// milliseconds. Callers must make sure `m_player` is set.
void CPictureEx::step() { m_timer.StartOnce(static_cast<int>(m_player->Step(*this))); }

void CPictureEx::onTimer(wxTimerEvent&) {
  if (!m_player) return;
  // The timer is not armed again, and IsPlaying stays true through `m_paused` until onShown
  // resumes.
  if (!IsShownOnScreen()) {
    m_paused = true;
    return;
  }
  step();
}

void CPictureEx::onShown(wxShowEvent& e) {
  e.Skip();  // the window's own handlers see it too
  // Resumes only a paused animation, and only when the control really is on screen now, not for a
  // hide or while a parent is still hidden.
  if (!m_paused || !m_player || !IsShownOnScreen()) return;
  m_paused = false;
  step();
}

void CPictureEx::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent() != nullptr ? GetParent()->GetBackgroundColour() : *wxWHITE));
  dc.Clear();
  if (m_canvas.IsOk()) dc.DrawBitmap(m_canvas, 0, 0);
}

void CPictureEx::Fill(int left, int top, int width, int height) {
  wxMemoryDC dc(m_canvas);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(m_background));
  dc.DrawRectangle(left, top, width, height);
}

void CPictureEx::Save(int left, int top, int width, int height) {
  // The area is clipped to the canvas; an empty result saves nothing and makes the next Restore a
  // no-op.
  const wxRect area = wxRect(left, top, width, height).Intersect(wxRect(m_canvas.GetSize()));
  m_saved = area.IsEmpty() ? wxBitmap() : m_canvas.GetSubBitmap(area);
  m_savedAt = area.GetPosition();
}

void CPictureEx::Restore() {
  if (!m_saved.IsOk()) return;
  wxMemoryDC dc(m_canvas);
  dc.DrawBitmap(m_saved, m_savedAt);
  // The copy is dropped after one restore, so a second Restore does nothing.
  m_saved = wxBitmap();
}

bool CPictureEx::Draw(std::size_t frame) {
  if (frame >= m_frames.size() || !m_frames[frame].IsOk()) return false;
  wxMemoryDC dc(m_canvas);
  // Drawn at the frame's offset with its transparency, so the canvas shows through transparent
  // pixels.
  dc.DrawBitmap(m_frames[frame], m_info[frame].left, m_info[frame].top, true);
  return true;
}

}  // namespace lockvane::mainapp
