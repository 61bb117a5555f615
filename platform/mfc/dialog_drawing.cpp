// How a dialog's window is drawn: its background (colour, picture, the
// outline of round corners), its shape, opacity and icon.
#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/region.h>

#include "platform/mfc/dialog_frame.h"
#include "platform/mfc/resources.h"

namespace lockvane::mfc {

void DialogFrame::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (m_owner != nullptr && m_owner->m_roundEllipse > 0) {
    // The outline along the rounded edge, in a quiet grey.
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(wxPen(wxColour(0x94, 0xA3, 0xB8)));
    dc.DrawRoundedRectangle(0, 0, size.x, size.y, m_owner->m_roundEllipse / 2.0);
  }
  if (m_owner != nullptr && m_owner->m_backgroundId != 0) {
    const wxBitmap& picture = m_owner->BackgroundPicture();
    if (picture.IsOk()) dc.DrawBitmap(picture, 0, 0);
  }
}

void Dialog::SetRoundedFrame(int ellipse, std::uint32_t colour) {
  m_roundEllipse = ellipse;
  if (m_window == nullptr) return;
  m_window->SetBackgroundColour(wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
  const wxSize size = m_window->GetClientSize();
  // The window's shape: a rounded rectangle one pixel larger than the
  // client area, as the outline is drawn inside it.
  wxBitmap mask(size.x + 1, size.y + 1);
  {
    wxMemoryDC dc(mask);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawRoundedRectangle(0, 0, size.x + 1, size.y + 1, ellipse / 2.0);
  }
  m_window->SetShape(wxRegion(mask, *wxBLACK));
  m_window->Refresh();
}

bool Dialog::SetTransparent(int alpha) {
  if (m_window == nullptr || !m_window->CanSetTransparent()) return false;
  return m_window->SetTransparent(static_cast<wxByte>(std::clamp(alpha, 0, 255)));
}

void Dialog::SetIcon(int iconId) {
  m_iconId = iconId;
  if (m_window == nullptr || iconId == 0) return;
  wxBitmap icon = LoadIconResource(iconId);
  if (!icon.IsOk()) return;
  wxIcon converted;
  converted.CopyFromBitmap(icon);
  m_window->SetIcon(converted);
}

void Dialog::SetBackgroundBitmap(int bitmapId) {
  m_backgroundId = bitmapId;
  m_background = bitmapId != 0 ? LoadBitmapResource(bitmapId) : wxBitmap();
  m_backgroundCache = wxBitmap();
  Invalidate();
}

const wxBitmap& Dialog::BackgroundPicture() {
  if (!m_background.IsOk() || m_window == nullptr) {
    m_backgroundCache = wxBitmap();
    return m_backgroundCache;
  }
  wxSize size = m_window->GetClientSize();
  if (!m_backgroundCache.IsOk() || m_backgroundCache.GetSize() != size) {
    wxImage image = m_background.ConvertToImage();
    image.Rescale(std::max(size.x, 1), std::max(size.y, 1), wxIMAGE_QUALITY_BILINEAR);
    m_backgroundCache = wxBitmap(image);
  }
  return m_backgroundCache;
}

}  // namespace lockvane::mfc
