#include "platform/ui/message_box_view.h"

#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/graphics.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "platform/mfc/dialog.h"
#include "platform/mfc/dialog_session.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/window_texts.h"
#include "platform/mfc/wx_support.h"
#include "platform/ui/message_box.h"

namespace lockvane::ui {
namespace {

using mfc::FromWx;
using mfc::ToWx;

// The buttons are the window layer's own, labelled in the program's
// language (not the system's), as are the programs' plain "Message" captions.
wxString labelOf(int result) {
  int text = mfc::kTextNo;
  switch (result) {
    case IDOK: text = mfc::kTextOk; break;
    case IDCANCEL: text = mfc::kTextCancel; break;
    case IDABORT: text = mfc::kTextAbort; break;
    case IDRETRY: text = mfc::kTextRetry; break;
    case IDIGNORE: text = mfc::kTextIgnore; break;
    case IDYES: text = mfc::kTextYes; break;
    case IDTRYAGAIN: text = mfc::kTextTryAgain; break;
    case IDCONTINUE: text = mfc::kTextContinue; break;
    default: break;
  }
  return ToWx(mfc::WindowText(text, mfc::TextOffset()));
}

wxString captionOf(const std::u16string& caption) {
  if (caption == mfc::kPlainMessageCaption) return ToWx(mfc::WindowText(mfc::kTextMessageCaption, mfc::TextOffset()));
  return ToWx(caption);
}

std::vector<int> buttonsOf(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

// What Esc and the close box answer; 0 when the type has no way out but a
// button (Yes/No, Abort/Retry/Ignore).
int escapeResult(unsigned type) {
  switch (type & 0xF) {
    case MB_OK: return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    default: return 0;
  }
}

// The type's icon, drawn here: a coloured disc with a white glyph.
class TypeIcon : public wxWindow {
 public:
  TypeIcon(wxWindow* parent, unsigned icon) : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(40, 40)), m_icon(icon) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  }

 private:
  void paint() {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc) return;
    wxColour fill;
    wxString glyph;
    switch (m_icon) {
      case MB_ICONERROR: fill = wxColour(0xd9, 0x3b, 0x3b); glyph = wxString::FromUTF8("\xc3\x97"); break;
      case MB_ICONQUESTION: fill = wxColour(0x2f, 0x6f, 0xd6); glyph = "?"; break;
      case MB_ICONWARNING: fill = wxColour(0xe8, 0xa3, 0x17); glyph = "!"; break;
      default: fill = wxColour(0x2f, 0x6f, 0xd6); glyph = "i"; break;
    }
    gc->SetBrush(wxBrush(fill));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawEllipse(2, 2, 36, 36);
    wxFont font = GetFont().Bold();
    font.SetPixelSize(wxSize(0, 24));
    gc->SetFont(font, *wxWHITE);
    double w = 0, h = 0;
    gc->GetTextExtent(glyph, &w, &h);
    gc->DrawText(glyph, 20 - w / 2, 20 - h / 2);
  }
  unsigned m_icon;
};

class MessageBoxWindow : public mfc::ShownAsAsked<wxDialog> {
 public:
  MessageBoxWindow(wxWindow* owner, const MessageBoxRequest& request, std::shared_ptr<mfc::ModalSession> session)
      : ShownAsAsked(owner, wxID_ANY, captionOf(request.caption), wxDefaultPosition, wxDefaultSize,
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | ((request.type & MB_TOPMOST) ? wxSTAY_ON_TOP : 0)),
        m_session(std::move(session)),
        m_answered(request.answered),
        m_escape(escapeResult(request.type)) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxBoxSizer(wxHORIZONTAL);
    unsigned icon = request.type & 0xF0;
    if (icon != 0) body->Add(new TypeIcon(this, icon), 0, wxALIGN_TOP | wxRIGHT, 14);
    auto* text = new wxStaticText(this, wxID_ANY, ToWx(request.text));
    text->Wrap(FromDIP(420));
    body->Add(text, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(body, 1, wxEXPAND | wxALL, 18);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto buttons = buttonsOf(request.type);
    std::size_t defaultIndex = (request.type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      const int result = buttons[i];
      auto* b = new wxButton(this, wxID_ANY, labelOf(result));
      b->SetMinSize(wxSize(FromDIP(88), -1));
      b->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) { answer(result); });
      row->Add(b, 0, wxLEFT, 8);
      if (i == defaultIndex) {
        b->SetDefault();
        m_default = b;
      }
    }
    column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 14);
    column->SetMinSize(FromDIP(wxSize(320, -1)));
    SetSizerAndFit(column);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_ESCAPE) {
        if (m_escape != 0) answer(m_escape);
        return;
      }
      e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (e.CanVeto()) {
        e.Veto();
        if (m_escape != 0) answer(m_escape);
        return;
      }
      e.Skip();
    });
  }
  void FocusDefault() {
    if (m_default != nullptr) m_default->SetFocus();
  }

  // Keeps the box above the first window of its owner's line that is up:
  // the owner, then the windows it stands above. A key pull ends the
  // options window under its "changed" box; the box must not sink under
  // the console, whose clicks wait for the box. With none up, it stays
  // above the outermost, to be above it again when that shows.
  void StayAbove(wxWindow* owner) {
    for (wxWindow* w = owner; w != nullptr && m_line.size() < 8; w = mfc::OwnerOf(w)) m_line.emplace_back(w);
    keepAbove();
    if (m_line.empty()) return;
    m_watch.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { keepAbove(); });
    m_watch.Start(100);
  }

 private:
  void keepAbove() {
    wxWindow* target = nullptr;
    for (const wxWeakRef<wxWindow>& w : m_line) {
      if (!w) continue;
      target = w;
      if (w->IsShown()) break;
    }
    if (target == nullptr) return;
    if (mfc::OwnerOf(this) != target) mfc::KeepAboveOwner(this, target, true);
    // A window manager reads whom a window stands above when it is mapped,
    // and raises a window shown again over what stood above it: once the
    // window to stay above is up, anew or again, the box is mapped anew.
    const bool shown = target->IsShown();
    if (shown && m_above != nullptr && (target != m_above || !m_aboveShown) && IsShown()) {
      Hide();
      Show();
      Raise();
      FocusDefault();
    }
    m_above = target;
    m_aboveShown = shown;
  }

  // The first answer only: a click may still arrive before the box goes.
  void answer(int result) {
    if (m_answered && !m_session->Ended()) std::exchange(m_answered, nullptr)(result);
    m_session->End(result);
  }

  // Shared: the window is deleted some time after its session ended and the
  // asking thread let go of it, and a click may still arrive in between.
  std::shared_ptr<mfc::ModalSession> m_session;
  std::function<void(int)> m_answered;
  int m_escape;
  wxButton* m_default = nullptr;
  std::vector<wxWeakRef<wxWindow>> m_line;
  wxWindow* m_above = nullptr;  // compared only
  bool m_aboveShown = false;
  wxTimer m_watch;
};

// A dialog of the window layer is held as a prompt holds it (its tips go
// too); any other window only takes no input.
void enableOwner(wxWindow* owner, bool enable) {
  if (mfc::Dialog* dialog = mfc::Dialog::FromWindow(owner); dialog != nullptr && dialog->WxWindow() == owner) {
    dialog->EnableWindow(enable ? TRUE : FALSE);
  } else {
    owner->Enable(enable);
  }
}

int present(const MessageBoxRequest& request) {
  mfc::UiLoop* loop = mfc::GetUiLoop();
  if (loop == nullptr) return IDCANCEL;
  auto session = mfc::ModalSession::Make(*loop);
  // Weak: the owner, and with it the box, may go while the box is up.
  wxWeakRef<MessageBoxWindow> window;
  wxWeakRef<wxWindow> owner;
  // The owner's control that had the keyboard, which has it again after
  // the box, as a dialog gets back its focus when it is active again.
  wxWeakRef<wxWindow> focused;
  mfc::ModalSession::Hooks hooks;
  hooks.open = [&] {
    // A box asked for a page holds the whole window the page sits in.
    wxWindow* asked = mfc::Dialog::FromHwnd(request.owner);
    owner = asked != nullptr ? wxGetTopLevelParent(asked) : nullptr;
    if (wxWindow* focus = wxWindow::FindFocus(); owner && focus != nullptr && owner->IsDescendant(focus)) focused = focus;
    // Not a child of its owner: the owner may be destroyed while the box is
    // up (a lock closes every dialog), and the box must still end its session.
    // It stays above its owner all the same.
    auto* made = new MessageBoxWindow(nullptr, request, session);
    window = made;
    made->StayAbove(owner);
    if (owner) enableOwner(owner, false);
    mfc::CentreOver(made, owner);
    window->Show();
    window->Raise();
    window->FocusDefault();
    return true;
  };
  hooks.close = [&] {
    if (owner) {
      enableOwner(owner, true);
      if (focused && focused->IsShownOnScreen() && focused->IsEnabled()) {
        focused->SetFocus();
      } else {
        owner->SetFocus();
      }
    }
    if (window) {
      window->Hide();
      window->Destroy();
    }
  };
  int result = session->Run(std::move(hooks));
  return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
}

}  // namespace

void InstallMessageBoxView() { SetMessageBoxPresenter(present); }

}  // namespace lockvane::ui
