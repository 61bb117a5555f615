/*
 * Connects a DialogLogic to a real window. The constructor walks the logic's template and picks a
 * custom control factory for each control kind. OnInitDialog then styles those controls, hooks
 * pointer motion and hands the dialog to the logic through InitDialog. After that the logic drives
 * the window through the DialogControls methods; the per-control ones look the control up by id
 * and return a neutral value (nothing done, 0, -1, empty text or false) when it is missing.
 * Commands, timers, scrolls and keys flow back to the logic only while it reports bound(). Tab
 * pages are further LogicDialogView instances owned by m_pages.
 */
#include "mainapp/views/logic_dialog_view.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "mainapp/controls/my_button.h"
#include "mainapp/controls/my_static.h"
#include "core/records/pc_settings.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/controls/picture_ex.h"
#include "mainapp/controls/my_tab_ctrl.h"
#include "platform/mfc/wx_support.h"
#include "platform/prompter/unmount_retry_prompt.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

// The lambda captures nothing and reads the global each time it is called, not the value
// g_language had when this function ran.
void TemplateTextsFollowLanguageSetting() {
  mfc::SetTextOffsetSource([] { return LanguageStringOffset(g_language); });
}
namespace {

// Timer id kept for the abandonment poll. WindowProc takes it before the logic sees any timer, so
// the logic's own timers must use other ids.
constexpr mfc::UINT_PTR kAbandonTimer = 0x7A11;

// IconAlignment::Left and any value not listed fall through to IconLeft.
ImageAlign toAlign(IconAlignment a) {
  switch (a) {
    case IconAlignment::Above: return ImageAlign::IconAbove;
    case IconAlignment::Fill: return ImageAlign::IconFill;
    default: return ImageAlign::IconLeft;
  }
}

}  // namespace

// Only registers factories, because no window exists yet. Controls with id 0xFFFF (the template's
// unaddressed ones) keep the default factory, since nothing looks them up by id. Buttons and
// custom controls are swapped only when they carry a nonzero imageId, so a text-only button stays
// a plain button.
LogicDialogView::LogicDialogView(DialogLogic& logic, mfc::Dialog* parent)
    : Dialog(logic.templateId(), parent), m_logic(logic) {
  if (const mfc::DialogTemplate* spec = Template()) {
    for (const mfc::ControlTemplate& c : spec->controls) {
      if (c.id == 0xFFFF) continue;
      if (c.kind == mfc::ControlKind::Static || c.kind == mfc::ControlKind::Link) {
        SetControlFactory(c.id, CMyStatic::Factory());
      } else if ((c.kind == mfc::ControlKind::Button || c.kind == mfc::ControlKind::DefButton) && c.imageId != 0) {
        SetControlFactory(c.id, CMyButton::Factory());
      } else if (c.kind == mfc::ControlKind::Custom && c.imageId != 0) {
        SetControlFactory(c.id, CPictureEx::Factory());  // an animation: the GIF resource `imageId`
      } else if (c.kind == mfc::ControlKind::Tab) {
        SetControlFactory(c.id, CMyTabCtrl::Factory());
      }
    }
  }
}

// The styling here runs before m_logic.InitDialog, so calls the logic makes to SetLook, SetIcons
// or SetButtonLook land on top of these defaults.
BOOL LogicDialogView::OnInitDialog() {
  if (const mfc::DialogTemplate* spec = Template()) {
    for (const mfc::ControlTemplate& c : spec->controls) {
      // Links get blue text and are underlined but neither bold nor italic, matching the (bold,
      // underline, italic) order SetLook uses.
      if (c.kind == mfc::ControlKind::Link) {
        if (auto* s = CMyStatic::From(GetDlgItem(c.id))) {
          s->SetLinkMode(TRUE);
          s->SetTextColor(RGB(0x25, 0x63, 0xEB));
          s->SetFontStyle(FALSE, TRUE, FALSE);
        }
      }
      // Passes the shorter side of the template rect, so an 80 by 72 button is given 72.
      if (auto* b = CMyButton::From(GetDlgItem(c.id)); b != nullptr && c.imageId != 0) {
        b->SetIcons(c.imageId, 0, 0, std::min(c.rect.width, c.rect.height));
      }
    }
  }
  // Over a picture background the icon buttons paint over the picture.
  if (BackgroundPicture().IsOk()) {
    // This covers every CMyButton, including the icon buttons set up just above.
    for (mfc::Control* c : Controls()) {
      if (auto* b = CMyButton::From(c)) {
        b->SetTransparentBackground(TRUE);
        b->SetBorderVisible(FALSE);
      }
    }
  }
  // Pointer movement over the window or any control reaches the logic.
  if (WxWindow() != nullptr) {
    // The bound() check drops motion arriving before InitDialog or after Destroy. e.Skip() lets
    // the control's own motion handling still run.
    auto moved = [this](wxMouseEvent& e) {
      if (m_logic.bound()) m_logic.OnMouseMove();
      e.Skip();
    };
    WxWindow()->Bind(wxEVT_MOTION, moved);
    // wx mouse events do not travel up to the parent, so each control gets its own binding.
    for (mfc::Control* c : Controls()) c->Window()->Bind(wxEVT_MOTION, moved);
  }
  m_logic.InitDialog(*this);
  // Runs only when SetAbandoned was called before the window was built, and starts after the logic
  // is initialised.
  if (m_abandoned) Dialog::SetTimer(kAbandonTimer, 100);
  return TRUE;
}

// Clearing m_pages destroys each page view, and each destructor calls DestroyWindow. This happens
// while this dialog's logic is still alive, before its Destroy.
void LogicDialogView::OnDestroy() {
  // Pages first: their logic may still talk to this dialog's.
  m_pages.clear();
  m_logic.Destroy();
}

// Gets the command and notification codes that no MapCommand covered and routes each to the logic
// handler for that code. Codes not listed are dropped. Tree notifications also pass the item the
// current notification refers to.
void LogicDialogView::OnUnmappedCommand(int id, int code) {
  // Before the set-up or after the end, a queued click has nobody to reach.
  if (!m_logic.bound()) return;
  if (code == mfc::BN_CLICKED) m_logic.OnCommand(id);
  else if (code == mfc::CBN_SELCHANGE) m_logic.OnSelectionChange(id);
  else if (code == mfc::TVN_ITEMEXPANDING) m_logic.OnTreeExpanding(id, NotifyItem());
  else if (code == mfc::TVN_SELCHANGED) m_logic.OnTreeSelChanged(id, NotifyItem());
  else if (code == mfc::EN_CHANGE) m_logic.OnEditChange(id);
  else if (code == mfc::LBN_DBLCLK) m_logic.OnDoubleClick(id);
}

// The abandon timer is answered even when the logic is not bound, and it ends the dialog with
// IDCANCEL once the predicate returns true. Every other timer, and both scroll directions, go to
// the logic and return 0 without reaching the base class.
LRESULT LogicDialogView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == mfc::WM_TIMER) {
    if (wParam == kAbandonTimer) {
      if (m_abandoned && m_abandoned()) Dialog::EndDialog(IDCANCEL);
      return 0;
    }
    if (m_logic.bound()) m_logic.OnTimer(static_cast<int>(wParam));
    return 0;
  }
  if (message == mfc::WM_HSCROLL || message == mfc::WM_VSCROLL) {
    if (m_logic.bound()) m_logic.OnScroll(static_cast<int>(lParam));
    return 0;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

void LogicDialogView::SetCaption(std::u16string_view text) { SetWindowText(text); }
void LogicDialogView::EndDialog(int result) { Dialog::EndDialog(result); }
bool LogicDialogView::IsWindowVisible() { return Dialog::IsWindowVisible() != FALSE; }

void LogicDialogView::BringToFront() {
  BringWindowToTop();
  SetForegroundWindow();
}

void LogicDialogView::SetTimer(int id, unsigned milliseconds) { Dialog::SetTimer(static_cast<mfc::UINT_PTR>(id), milliseconds); }
void LogicDialogView::KillTimer(int id) { Dialog::KillTimer(static_cast<mfc::UINT_PTR>(id)); }

void LogicDialogView::SetClientHeight(int height) {
  if (WxWindow() != nullptr) WxWindow()->SetClientSize(WxWindow()->GetClientSize().x, height);
}

// m_busy keeps Begin and End calls paired. Repeated SetWaitCursor(true) starts the wait cursor
// once, so a single false always ends it.
void LogicDialogView::SetWaitCursor(bool busy) {
  if (busy == m_busy) return;
  m_busy = busy;
  if (busy) {
    BeginWaitCursor();
  } else {
    EndWaitCursor();
  }
}

// Copies into owned strings because a string_view need not be null-terminated. When owned is false
// the box has no owner window.
int LogicDialogView::MessageBox(std::u16string_view text, std::u16string_view caption, unsigned type, bool owned) {
  std::u16string t(text), c(caption);
  return MessageBoxW(owned ? GetSafeHwnd() : nullptr, t.c_str(), c.c_str(), type);
}

void LogicDialogView::SetText(int id, std::u16string_view text) { SetDlgItemText(id, text); }
std::u16string LogicDialogView::GetText(int id) { return GetDlgItemText(id); }

// Copies the edit's text into the caller's buffer as null-terminated UTF-16, with no
// std::u16string copy. Characters above U+FFFF become surrogate pairs. A character that does not
// fit whole is left out, and so is everything after it. Example: with units 4 and the text "ab"
// followed by U+1F600, a and b use 2 units; the pair needs 2 more but only 1 remains before the
// terminator, so out holds "ab" and 2 is returned.
std::size_t LogicDialogView::GetSecretText(int id, char16_t* out, std::size_t units) {
  // With no room at all, nothing is written, not even a terminator.
  if (units == 0) return 0;
  // Terminates first, so a missing control or a non-text control still leaves an empty string.
  out[0] = 0;
  mfc::Control* c = GetDlgItem(id);
  auto* edit = c != nullptr ? dynamic_cast<wxTextCtrl*>(c->Window()) : nullptr;
  if (edit == nullptr) return 0;
  wxString value = edit->GetValue();
  std::size_t n = 0;
  for (auto it = value.begin(); it != value.end(); ++it) {
    char32_t ch = static_cast<char32_t>(static_cast<wxUniChar>(*it).GetValue());
    std::size_t need = ch > 0xFFFF ? 2 : 1;
    if (n + need > units - 1) break;
    if (ch > 0xFFFF) {
      // Worked example: 0x1F600 becomes 0xF600, giving the high unit 0xD800+0x3D=0xD83D and the
      // low unit 0xDC00+0x200=0xDE00.
      ch -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (ch >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(ch);
    }
  }
  out[n] = 0;
  // The copy wx handed out goes; the widget's own buffer is cleared by the
  // logic when it empties the edit.
  for (auto it = value.begin(); it != value.end(); ++it) *it = wxUniChar(0);
  return n;
}

void LogicDialogView::Show(int id, bool show) {
  if (mfc::Control* c = GetDlgItem(id)) c->ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
}
bool LogicDialogView::IsVisible(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr && c->IsWindowVisible();
}
void LogicDialogView::Enable(int id, bool enable) {
  if (mfc::Control* c = GetDlgItem(id)) c->EnableWindow(enable ? TRUE : FALSE);
}
bool LogicDialogView::IsEnabled(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr && c->IsWindowEnabled();
}
void LogicDialogView::SetFocus(int id) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetFocus();
}
// Keeps the control's current width and height and replaces only its position.
void LogicDialogView::MoveControl(int id, int x, int y) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return;
  mfc::Rect r = c->GetWindowRect();
  c->MoveWindow({x, y, r.width, r.height});
}
// Empty text removes the tooltip rather than setting a blank one.
void LogicDialogView::SetToolTip(int id, std::u16string_view text) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return;
  if (text.empty()) {
    c->Window()->UnsetToolTip();
  } else {
    c->Window()->SetToolTip(mfc::ToWx(text));
  }
}
void LogicDialogView::SetCheck(int id, bool checked) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetCheck(checked ? mfc::BST_CHECKED : mfc::BST_UNCHECKED);
}
bool LogicDialogView::GetCheck(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr && c->GetCheck() == mfc::BST_CHECKED;
}
void LogicDialogView::LimitText(int id, int characters) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetLimitText(characters);
}

// Acts only on single-line edits backed by a GtkEntry. An echo of 0 shows the text plainly; any
// other character hides the text behind that character. Multi-line edits and other widgets are
// left as they are.
void LogicDialogView::SetPasswordChar(int id, char16_t echo) {
  mfc::Control* c = GetDlgItem(id);
  auto* edit = c != nullptr ? dynamic_cast<wxTextCtrl*>(c->Window()) : nullptr;
  if (edit == nullptr || edit->IsMultiLine()) return;
  GtkWidget* widget = edit->GetHandle();
  if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
  gtk_entry_set_visibility(GTK_ENTRY(widget), echo == 0);
  if (echo != 0) gtk_entry_set_invisible_char(GTK_ENTRY(widget), echo);
}

void LogicDialogView::SetReadOnly(int id, bool readOnly) {
  mfc::Control* c = GetDlgItem(id);
  if (auto* edit = c != nullptr ? dynamic_cast<wxTextCtrl*>(c->Window()) : nullptr) edit->SetEditable(!readOnly);
}

// Does nothing for a missing control. For a plain wxButton, only the one bitmap in hoverIcon is
// loaded.
void LogicDialogView::SetIcons(int id, int hoverIcon, int normalIcon, int disabledIcon, IconAlignment alignment) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return;
  // An icon given only for the normal state shows in every state.
  if (hoverIcon == 0) std::swap(hoverIcon, normalIcon);
  if (auto* b = CMyButton::From(c)) {
    // A filling icon stands at the button's corner at its own size; a screen
    // finer than 96 dots an inch takes it at the button's size instead.
    const bool fine = alignment == IconAlignment::Fill && wxGetDisplayPPI().x > 96;
    b->SetIcons(hoverIcon, normalIcon, disabledIcon, fine ? b->GetClientSize() : wxDefaultSize);
    b->SetImageAlignment(toAlign(alignment));
    return;
  }
  if (auto* button = dynamic_cast<wxButton*>(c->Window())) {
    wxBitmap icon = mfc::LoadIconResource(hoverIcon);
    // A bitmap that fails to load leaves the button's current image in place.
    if (icon.IsOk()) button->SetBitmap(icon);
  }
}

// Buttons take only the colour. For statics, bold is read back from the current font, so the
// weight never changes. A pointSize of 0 or less and an empty face keep the current ones. Link
// mode is always set, so a look without link turns a template link into plain text.
void LogicDialogView::SetLook(int id, const StaticLook& look) {
  if (auto* b = CMyButton::From(GetDlgItem(id))) {
    if (look.hasColour) b->SetTextColour(look.colour);
    return;
  }
  auto* s = CMyStatic::From(GetDlgItem(id));
  if (s == nullptr) return;
  if (look.hasColour) s->SetTextColor(look.colour);
  s->SetFontStyle(s->GetFont().GetWeight() == wxFONTWEIGHT_BOLD, look.underline, look.italic);
  if (look.pointSize > 0) s->SetFontSize(look.pointSize);
  if (!look.face.empty()) s->SetFaceName(look.face);
  s->SetLinkMode(look.link ? TRUE : FALSE);
}

// Border visibility is always applied. Transparency and hover shading are only ever switched on
// here, so a later look cannot undo them.
void LogicDialogView::SetButtonLook(int id, const ButtonLook& look) {
  auto* b = CMyButton::From(GetDlgItem(id));
  if (b == nullptr) return;
  b->SetBorderVisible(look.border ? TRUE : FALSE);
  if (look.transparent) b->SetTransparentBackground(TRUE);
  if (look.hoverBackShade > 0) b->LightenStateColor(HoverBack, look.hoverBackShade);
}

void LogicDialogView::ResetContent(int id) {
  if (mfc::Control* c = GetDlgItem(id)) c->ResetContent();
}
// Item data goes through intptr_t so negative values survive: -1 stored here comes back as -1 from
// GetItemData. That function also returns -1 when the control is missing.
int LogicDialogView::AddString(int id, std::u16string_view text, int itemData) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return -1;
  int index = c->AddString(text);
  c->SetItemData(index, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(itemData)));
  return index;
}
int LogicDialogView::GetCount(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetCount() : 0;
}
// Tab strips keep their own selection, so they go through CMyTabCtrl instead of the generic
// control.
void LogicDialogView::SetCurSel(int id, int index) {
  mfc::Control* c = GetDlgItem(id);
  if (auto* tabs = CMyTabCtrl::From(c)) {
    tabs->SetCurSel(index);
  } else if (c != nullptr) {
    c->SetCurSel(index);
  }
}
int LogicDialogView::GetCurSel(int id) {
  mfc::Control* c = GetDlgItem(id);
  if (auto* tabs = CMyTabCtrl::From(c)) return tabs->GetCurSel();
  return c != nullptr ? c->GetCurSel() : -1;
}
int LogicDialogView::GetItemData(int id, int index) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? static_cast<int>(static_cast<std::intptr_t>(c->GetItemData(index))) : -1;
}
std::u16string LogicDialogView::GetItemText(int id, int index) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetText(index) : u"";
}

// Showing the window also raises it above its siblings.
void LogicDialogView::ShowDialogWindow(bool show) {
  ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
  if (show) BringWindowToTop();
}

void LogicDialogView::MoveDialogWindow(int x, int y) {
  if (WxWindow() != nullptr) WxWindow()->Move(x, y);
}

void LogicDialogView::GetWindowSize(int* width, int* height) {
  const mfc::Rect r = GetWindowRect();
  *width = r.width;
  *height = r.height;
}

void LogicDialogView::SetWindowAlpha(int alpha) { SetTransparent(alpha); }

// Works the taskbar rect out from the whole display and the work area. The work area is also
// handed back to the caller.
void LogicDialogView::GetTaskbar(mfc::ScreenRect* taskbar, mfc::ScreenRect* workArea) {
  mfc::ScreenRect display;
  GetDisplayAreas(&display, workArea);
  *taskbar = mfc::TaskbarRect(display, *workArea);
}

// Returns false when the control is not a CPictureEx or the GIF fails to load. The animation
// starts only after a successful load.
bool LogicDialogView::PlayAnimation(int id, int gifResource) {
  CPictureEx* picture = CPictureEx::From(GetDlgItem(id));
  if (picture == nullptr || !picture->LoadFromResource(gifResource)) return false;
  picture->StartDrawing();
  return true;
}

ControlBox LogicDialogView::GetControlBox(int id) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return {};
  const mfc::Rect r = c->GetWindowRect();
  return {r.x, r.y, r.width, r.height};
}

void LogicDialogView::SetRange(int id, int minimum, int maximum) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetRange(minimum, maximum);
}
void LogicDialogView::SetPos(int id, int position) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetPos(position);
}
int LogicDialogView::GetPos(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetPos() : 0;
}

// Decodes a BMP file held in memory and scales it to width by height with nearest-neighbour
// sampling. For example, a 16 by 16 image shown at 64 by 64 turns each pixel into a 4 by 4 block.
// It returns false on a missing control, null or empty data, a non-positive size, or data that
// will not decode; in each case the control keeps its current picture.
bool LogicDialogView::SetPicture(int id, const std::uint8_t* bmpFile, std::size_t size, int width, int height) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr || bmpFile == nullptr || size == 0 || width <= 0 || height <= 0) return false;
  wxMemoryInputStream stream(bmpFile, size);
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_BMP) || !image.IsOk()) return false;
  // Whole pixels stay sharp: no smoothing between the picture's blocks.
  if (image.GetWidth() != width || image.GetHeight() != height) image.Rescale(width, height, wxIMAGE_QUALITY_NEAREST);
  c->SetBitmap(wxBitmap(image));
  return true;
}

void LogicDialogView::SetTreeImages(int id, const std::vector<int>& iconIds) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetTreeImages(iconIds);
}
void LogicDialogView::SetTreeTextColour(int id, std::uint32_t colour) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetTreeTextColour(colour);
}
// In these tree calls a missing control yields item 0 or empty text, and 0 serves as "no item".
TreeItem LogicDialogView::InsertTreeItem(int id, TreeItem parent, std::u16string_view text, int image,
                                         std::u16string_view data) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->InsertTreeItem(parent, text, image, data) : 0;
}
TreeItem LogicDialogView::GetTreeChild(int id, TreeItem item) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetTreeChild(item) : 0;
}
TreeItem LogicDialogView::GetTreeNextSibling(int id, TreeItem item) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetTreeNextSibling(item) : 0;
}
TreeItem LogicDialogView::GetTreeParent(int id, TreeItem item) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetTreeParent(item) : 0;
}
std::u16string LogicDialogView::GetTreeText(int id, TreeItem item) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetTreeText(item) : u"";
}
std::u16string LogicDialogView::GetTreeData(int id, TreeItem item) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetTreeData(item) : u"";
}
void LogicDialogView::ExpandTreeItem(int id, TreeItem item) {
  if (mfc::Control* c = GetDlgItem(id)) c->ExpandTreeItem(item);
}
void LogicDialogView::ScrollTreeItemToTop(int id, TreeItem item) {
  if (mfc::Control* c = GetDlgItem(id)) c->ScrollTreeItemToTop(item);
}

int LogicDialogView::InsertTab(int id, int index, std::u16string_view text) {
  auto* tabs = CMyTabCtrl::From(GetDlgItem(id));
  return tabs != nullptr ? tabs->InsertItem(index, std::u16string(text)) : -1;
}

// The colour is kept as the tab's item parameter.
void LogicDialogView::SetTabColour(int id, int index, std::uint32_t colour) {
  if (auto* tabs = CMyTabCtrl::From(GetDlgItem(id))) tabs->SetItemParam(index, static_cast<std::intptr_t>(colour));
}

// Asking again for a page that already exists counts as success and builds no second window. The
// view is put into m_pages before creation, and erasing it on failure destroys it.
bool LogicDialogView::CreatePage(DialogLogic& page, int tabId) {
  if (m_pages.count(&page) != 0) return true;
  mfc::Control* strip = GetDlgItem(tabId);
  if (strip == nullptr) return false;
  // The page fills the strip below its tabs, as a property page does.
  const mfc::Rect at = strip->GetWindowRect();
  wxRect first;
  if (auto* tabs = CMyTabCtrl::From(strip)) first = tabs->GetItemRect(0);
  // Example: a strip at (10, 20), 300 by 200, whose first tab is at (2, 2), 80 by 24, gives left 2
  // and top 27. The page area is then (12, 47), 297 by 172. With no tab rect, the page covers the
  // strip less one pixel on the right and bottom.
  const int left = first.IsEmpty() ? 0 : first.x;
  const int top = first.IsEmpty() ? 0 : first.y + first.height + 1;
  mfc::Rect area{at.x + left, at.y + top, at.width - left - 1, at.height - top - 1};
  auto view = std::make_unique<LogicDialogView>(page, this);
  LogicDialogView* raw = view.get();
  m_pages[&page] = std::move(view);
  // Tab goes from the strip into its page, then on to the dialog's buttons.
  if (!raw->mfc::Dialog::CreatePage(*this, area, tabId)) {
    m_pages.erase(&page);
    return false;
  }
  // Puts the page right after its strip in keyboard order.
  raw->ClientWindow()->MoveAfterInTabOrder(strip->Window());
  return true;
}

void LogicDialogView::ShowPage(DialogLogic& page, bool show) {
  if (LogicDialogView* view = PageView(page)) view->ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
}

LogicDialogView* LogicDialogView::PageView(const DialogLogic& page) {
  auto it = m_pages.find(&page);
  return it == m_pages.end() ? nullptr : it->second.get();
}

// Linear search. When several pages share a template, the first in the map's order of logic
// addresses wins.
LogicDialogView* LogicDialogView::PageView(int templateId) {
  for (auto& [logic, view] : m_pages) {
    if (logic->templateId() == templateId) return view.get();
  }
  return nullptr;
}

// Each call builds a fresh view on the stack for the given logic and runs it modally. A session
// that fails to start reports IDCANCEL, so callers see the same result as for a cancelled dialog.
ModalRunner MakeModalRunner() {
  return [](DialogLogic& logic, const std::function<bool()>& abandoned) {
    LogicDialogView view(logic);
    if (abandoned) view.SetAbandoned(abandoned);
    int result = view.DoModal();
    return result == mfc::ModalSession::kFailed ? IDCANCEL : result;
  };
}

void InstallUnmountRetryView() {
  prompter::SetUnmountRetryPresenter(MakeUnmountRetryPresenter(MakeModalRunner()));
}

}  // namespace lockvane::mainapp
