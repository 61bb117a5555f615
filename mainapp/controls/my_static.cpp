/*
 * Draws a label over the piece of the dialog's background beneath it, in its own colour (system
 * grey when disabled), with single lines centred vertically and multiline text wrapped to the
 * control's width. The font setters change the window font and clear `m_measured`, so the next
 * mouse move in link mode measures the label again before testing the hot zone. In link mode the
 * hand cursor shows only inside that zone, and leaving the control restores the default cursor. A
 * left-button release is sent on as a `wxEVT_BUTTON` command carrying the control's id.
 */
#include "mainapp/controls/my_static.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {

wxColour ToWxColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

void PaintParentBackground(wxWindow* window, wxDC& dc) {
  wxWindow* parent = window->GetParent();
  wxRect at = window->GetRect();
  mfc::Dialog* dialog = mfc::Dialog::FromWindow(parent);
  if (dialog != nullptr) {
    const wxBitmap& picture = dialog->BackgroundPicture();
    // The bitmap is used only when the control's rectangle lies wholly inside it. A 20-wide
    // control at x=180 on a 200-wide picture has GetRight 199 and is cut from the bitmap; at x=181
    // it falls back to the plain colour (white without a parent).
    if (picture.IsOk() && at.x >= 0 && at.y >= 0 && at.GetRight() < picture.GetWidth() &&
        at.GetBottom() < picture.GetHeight()) {
      dc.DrawBitmap(picture.GetSubBitmap(at), 0, 0);
      return;
    }
  }
  dc.SetBackground(wxBrush(parent != nullptr ? parent->GetBackgroundColour() : *wxWHITE));
  dc.Clear();
}

namespace {

COLORREF fromWx(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

// Greedy word wrap; text without spaces (Chinese) breaks between characters.
std::vector<wxString> wrap(wxDC& dc, const wxString& text, int width) {
  std::vector<wxString> lines;
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    wxString line;
    for (wxUniChar ch : paragraph) {
      wxString candidate = line + ch;
      if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
        int space = line.Find(' ', true);
        if (ch != ' ' && space > 0) {
          lines.push_back(line.Left(space));
          line = line.Mid(space + 1) + ch;
        } else {
          lines.push_back(line);
          line = ch == ' ' ? wxString() : wxString(ch);
        }
      } else {
        line = candidate;
      }
    }
    // An empty paragraph still pushes an empty line, so a blank line keeps its height.
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

CMyStatic::CMyStatic(wxWindow* parent, int id, const wxString& text, const wxPoint& at, const wxSize& size,
                     TextAlign align, bool multiline)
    : wxWindow(parent, id, at, size, wxBORDER_NONE), m_align(align), m_multiline(multiline) {
  m_colour = fromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  // `wxAutoBufferedPaintDC` needs this style; onPaint paints every pixel, background included.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  wxWindow::SetLabel(text);
  Bind(wxEVT_PAINT, &CMyStatic::onPaint, this);
  Bind(wxEVT_MOTION, &CMyStatic::onMotion, this);
  Bind(wxEVT_LEFT_UP, &CMyStatic::onClick, this);
  // Without this the hand cursor set in link mode would stay after the mouse leaves.
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    SetCursor(wxNullCursor);
    e.Skip();
  });
}

mfc::ControlFactory CMyStatic::Factory() {
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string& text) -> wxWindow* {
    // Centre wins over right when both style bits are set; neither gives left.
    TextAlign align = (spec.style & mfc::kCenter) ? TextAlign::Center
                      : (spec.style & mfc::kRight) ? TextAlign::Right
                                                   : TextAlign::Left;
    return new CMyStatic(parent, spec.id, mfc::ToWx(text), {spec.rect.x, spec.rect.y},
                         {spec.rect.width, spec.rect.height}, align, (spec.style & mfc::kMultiline) != 0);
  };
}

CMyStatic* CMyStatic::From(mfc::Control* control) {
  return control != nullptr ? dynamic_cast<CMyStatic*>(control->Window()) : nullptr;
}

void CMyStatic::SetTextColor(COLORREF colour) {
  m_colour = colour;
  Refresh();
}

void CMyStatic::SetLinkMode(BOOL on) {
  m_link = on != FALSE;
  // Nothing is repainted because the text looks the same; only the hot zone is measured again on
  // the next move.
  m_measured = false;
}

BOOL CMyStatic::SetFontStyle(BOOL bold, BOOL underline, BOOL italic) {
  wxFont font = GetFont();
  if (!font.IsOk()) return FALSE;
  font.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  font.SetUnderlined(underline != FALSE);
  font.SetStyle(italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  SetFont(font);
  m_measured = false;
  Refresh();
  return TRUE;
}

BOOL CMyStatic::SetFontSize(int points) {
  wxFont font = GetFont();
  if (!font.IsOk() || points <= 0) return FALSE;
  font.SetPointSize(points);
  SetFont(font);
  m_measured = false;
  Refresh();
  return TRUE;
}

BOOL CMyStatic::SetFaceName(const std::u16string& name) {
  wxFont font = GetFont();
  if (!font.IsOk()) return FALSE;
  // A face this machine lacks becomes its closest installed one; the size
  // and style set before stay.
  font = mfc::WithClosestFace(font, mfc::ToWx(name.substr(0, 31)));
  SetFont(font);
  m_measured = false;
  Refresh();
  return TRUE;
}

void CMyStatic::SetLabel(const wxString& label) {
  // An unchanged label skips the repaint and the re-measure.
  if (label == GetLabel()) return;
  wxWindow::SetLabel(label);
  // The control paints the background under it again, so the old text goes.
  m_measured = false;
  Refresh();
}

void CMyStatic::measure() {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  m_extent = dc.GetTextExtent(GetLabel());
  // The whole label is measured as one line; the zone's horizontal span comes from the alignment,
  // the control width and the text width.
  m_zone = ComputeHotZone(m_align, GetSize().x, m_extent.x);
  m_zone.top = textTop(dc.GetCharHeight());
  m_measured = true;
}

int CMyStatic::textTop(int lineHeight) const {
  // Client height 30 and line height 16 give top 7; a line taller than the control starts at 0
  // instead of going negative.
  return m_multiline ? 0 : std::max(0, (GetClientSize().y - lineHeight) / 2);
}

void CMyStatic::onMotion(wxMouseEvent& e) {
  if (m_link) {
    if (!m_measured) measure();
    bool hot = m_measured && InHotZone(m_zone, m_extent.y, e.GetX(), e.GetY());
    SetCursor(hot ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
  }
  e.Skip();
}

void CMyStatic::onClick(wxMouseEvent& e) {
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  // A command event travels up to the dialog, which sees it as a click of this control's id.
  ProcessWindowEvent(click);
  e.Skip();
}

void CMyStatic::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  PaintParentBackground(this, dc);
  dc.SetFont(GetFont());
  dc.SetTextForeground(IsThisEnabled() ? ToWxColour(m_colour) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  wxSize size = GetClientSize();
  std::vector<wxString> lines = m_multiline ? wrap(dc, GetLabel(), size.x) : std::vector<wxString>{GetLabel()};
  int lineHeight = dc.GetCharHeight();
  int y = textTop(lineHeight);
  for (const wxString& line : lines) {
    int w = dc.GetTextExtent(line).x;
    // Width 100 and text 40 give x=30 centred or 60 right-aligned; text wider than the control
    // gets a negative x and is clipped.
    int x = m_align == TextAlign::Center ? (size.x - w) / 2 : m_align == TextAlign::Right ? size.x - w : 0;
    dc.DrawText(line, x, y);
    y += lineHeight;
  }
}

}  // namespace lockvane::mainapp
