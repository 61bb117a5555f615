// Making a dialog's window from its template: the frame, and each control
// at its rect with its text, style and kind.
#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/treectrl.h>
#include <wx/valtext.h>

#include "platform/mfc/dialog_frame.h"
#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {

namespace {

// Returns a changed copy of the font, and the flags add up: kBold with kLarge gives a bold font
// scaled by 1.35, so a 10-point font becomes about 13.5 points.
wxFont styledFont(wxFont font, unsigned style) {
  if (style & kBold) font.MakeBold();
  if (style & kUnderline) font.MakeUnderlined();
  if (style & kLarge) font.Scale(1.35f);
  return font;
}

}  // namespace

// Makes the frame and its controls once; a later call returns true at once. A page, a missing
// template or UI loop, or a call off the UI thread returns false. m_window is set before the icon
// and controls are made because both read it.
bool Dialog::makeWindow(Dialog* parent) {
  if (m_window != nullptr) return true;
  if (m_page != nullptr) return false;  // a page has no window of its own
  const DialogTemplate* spec = Template();
  UiLoop* loop = GetUiLoop();
  if (spec == nullptr || loop == nullptr || !loop->IsUiThread()) return false;
  // A null parent keeps the one remembered from an earlier call; the owner window is that dialog's
  // frame, or none.
  if (parent != nullptr) m_parent = parent;
  wxWindow* owner = m_parent != nullptr ? m_parent->m_window : nullptr;
  std::u16string title;
  if (spec->captionId != 0) title = LoadDialogText(spec->captionId);
  auto* frame = new DialogFrame(this, owner, ToWx(title), spec->style);
  m_window = frame;
  m_initialFocus = nullptr;
  m_focusApplied = false;
  frame->SetClientSize(spec->width, spec->height);
  if (m_iconId != 0) SetIcon(m_iconId);
  buildControls(frame);
  // Messages sent to the returned handle reach WindowProc on this dialog, and DialogHandles maps
  // the handle back to the frame.
  m_hwnd = CreateUiMessageWindow(*loop, [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
  });
  DialogHandles()[m_hwnd] = frame;
  return true;
}

// Makes one wx window per template control, in template order, which is also the order of
// m_controls and so of the Tab walk. A factory registered for the control's id is used in place of
// the kind's built-in window.
void Dialog::buildControls(wxWindow* frame) {
  const DialogTemplate* spec = Template();
  for (const ControlTemplate& c : spec->controls) {
    std::u16string text;
    if (c.textId != 0) text = LoadDialogText(c.textId);
    wxWindow* w = nullptr;
    // Ids of 0xFFFF or not positive get a toolkit-chosen id, so their events carry no positive id
    // and are not routed as commands.
    const int wid = c.id == 0xFFFF || c.id <= 0 ? wxID_ANY : c.id;
    const wxPoint at(c.rect.x, c.rect.y);
    const wxSize size(c.rect.width, c.rect.height);
    const long border = (c.style & kBorder) ? wxBORDER_SIMPLE : 0;
    auto factory = m_factories.find(c.id);
    if (factory != m_factories.end()) {
      w = factory->second(frame, c, text);
    } else {
      switch (c.kind) {
        case ControlKind::Static:
        case ControlKind::Link: {
          long align = (c.style & kCenter) ? wxALIGN_CENTRE_HORIZONTAL : (c.style & kRight) ? wxALIGN_RIGHT : wxALIGN_LEFT;
          // wxST_NO_AUTORESIZE keeps the label at its template rect whatever its text; with
          // kMultiline the text is wrapped to the rect's width.
          auto* s = new wxStaticText(frame, wid, ToWx(text), at, size, align | wxST_NO_AUTORESIZE | border);
          if (c.style & kMultiline) s->Wrap(c.rect.width);
          if (c.kind == ControlKind::Link) {
            s->SetForegroundColour(wxColour(0x1a, 0x5f, 0xb4));
            s->SetFont(s->GetFont().Underlined());
            s->SetCursor(wxCursor(wxCURSOR_HAND));
          }
          w = s;
          break;
        }
        case ControlKind::Picture: {
          // A bitmap over the whole client area is the dialog's background:
          // the transparent controls paint over it.
          if (c.rect.x == 0 && c.rect.y == 0 && c.rect.width == spec->width && c.rect.height == spec->height &&
              LoadBitmapResource(c.imageId).IsOk()) {
            // No control is made here: w stays null, so the picture is not kept in m_controls and
            // gets no font or tooltip.
            SetBackgroundBitmap(c.imageId);
            break;
          }
          // Icons scale to their rect, as an icon static loads the icon at its size.
          // A picture without a resource gets its bitmap at run time (SetBitmap).
          wxBitmap picture = c.imageId != 0 ? LoadIconResource(c.imageId, std::min(c.rect.width, c.rect.height)) : wxBitmap();
          // An id that names no icon is tried as a bitmap and stretched to the rect, so a 64x64
          // bitmap in a 32x20 rect becomes 32x20, where an icon would have been loaded at 20.
          if (!picture.IsOk() && c.imageId != 0) {
            wxBitmap bitmap = LoadBitmapResource(c.imageId);
            if (bitmap.IsOk())
              picture = wxBitmap(bitmap.ConvertToImage().Scale(c.rect.width, c.rect.height, wxIMAGE_QUALITY_HIGH));
          }
          // Without a loaded picture the control is still created at its template size, holding a
          // 1x1 bitmap.
          w = new wxStaticBitmap(frame, wid, picture.IsOk() ? picture : wxBitmap(1, 1), at, size);
          break;
        }
        case ControlKind::Button:
        case ControlKind::DefButton: {
          auto* b = new wxButton(frame, wid, ToWx(text), at, size);
          if (c.kind == ControlKind::DefButton) b->SetDefault();
          w = b;
          break;
        }
        case ControlKind::CheckBox:
          w = new wxCheckBox(frame, wid, ToWx(text), at, size);
          break;
        case ControlKind::Radio:
          // kGroup starts a new radio group; the buttons after it, up to the next kGroup, exclude
          // each other.
          w = new wxRadioButton(frame, wid, ToWx(text), at, size, (c.style & kGroup) ? wxRB_GROUP : 0);
          break;
        case ControlKind::GroupBox:
          w = new wxStaticBox(frame, wid, ToWx(text), at, size);
          break;
        case ControlKind::Edit: {
          long style = border;
          if (c.style & kPassword) style |= wxTE_PASSWORD;
          if (c.style & kMultiline) style |= wxTE_MULTILINE | wxTE_WORDWRAP;
          if (c.style & kReadOnly) style |= wxTE_READONLY;
          if (c.style & kCenter) style |= wxTE_CENTRE;
          if (c.style & kRight) style |= wxTE_RIGHT;
          auto* t = new wxTextCtrl(frame, wid, ToWx(text), at, size, style);
          // kNumber lets only digits through, and a limit of zero or less leaves the length
          // unbounded.
          if (c.style & kNumber) t->SetValidator(wxTextValidator(wxFILTER_DIGITS));
          if (c.limit > 0) t->SetMaxLength(c.limit);
          w = t;
          break;
        }
        case ControlKind::ComboBox:
          w = new wxChoice(frame, wid, at, size);
          break;
        case ControlKind::ListBox:
        case ControlKind::IconListBox:
          w = new wxListBox(frame, wid, at, size, 0, nullptr, wxLB_SINGLE | border);
          break;
        case ControlKind::Progress:
          w = new wxGauge(frame, wid, 100, at, size);
          break;
        case ControlKind::Tree:
          w = new wxTreeCtrl(frame, wid, at, size,
                             wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | border);
          // wxTR_HIDE_ROOT needs a root, so an empty one is added, and items placed under it show
          // as top-level.
          static_cast<wxTreeCtrl*>(w)->AddRoot(wxEmptyString);
          break;
        case ControlKind::Slider:
          // Sliders run from 0 to 100 and start at 0; kVertical picks the orientation that
          // onScroll later reports.
          w = new wxSlider(frame, wid, 0, 0, 100, at, size,
                           (c.style & kVertical) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
          break;
        case ControlKind::Tab:
        case ControlKind::Custom:
          // Tab strips and custom kinds get a plain window that takes the focus only when kTabStop
          // is set.
          w = new PlainControl(frame, wid, at, size, border, (c.style & kTabStop) != 0);
          break;
      }
    }
    // A factory that returned no window, a picture taken as the background, or a kind no case
    // matched leaves the control out of m_controls.
    if (w == nullptr) continue;
    // Texts, pictures and frames do not answer the mouse: a press on them
    // drags a window dragged by its client area.
    if ((spec->style & kDragByClient) && m_window != nullptr &&
        (c.kind == ControlKind::Static || c.kind == ControlKind::Picture || c.kind == ControlKind::GroupBox)) {
      auto* top = static_cast<DialogFrame*>(m_window);
      // The press starts the frame's drag and is then skipped on, so the control still sees it.
      w->Bind(wxEVT_LEFT_DOWN, [top](wxMouseEvent& e) {
        top->BeginDrag();
        e.Skip();
      });
    }
    if (c.style & (kBold | kUnderline | kLarge)) w->SetFont(styledFont(w->GetFont(), c.style));
    if (c.style & kDisabled) w->Disable();
    if (c.style & kHidden) w->Hide();
    // The Control wrapper is what tabSequence and FocusedControl walk.
    m_controls.push_back(std::make_unique<Control>(*this, c, w));
    if (m_toolTips) {
      const int id = c.id;
      // The tip text is asked of OnToolTipText each time the pointer enters, so it can change at
      // run time. No text, or a disabled dialog, removes the tip.
      w->Bind(wxEVT_ENTER_WINDOW, [this, w, id](wxMouseEvent& e) {
        auto tip = OnToolTipText(id);
        if (tip && IsWindowEnabled()) {
          w->SetToolTip(ToWx(*tip));
        } else {
          w->UnsetToolTip();
        }
        e.Skip();
      });
    }
  }
}

}  // namespace lockvane::mfc
