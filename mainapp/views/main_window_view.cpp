/*
 * Builds the console window from kMainTemplate and passes what the user does to the shell through
 * the callbacks in m_events. Each callback is optional and is skipped when unset. The constructor
 * chooses control factories and maps commands and list and combo notifications. OnInitDialog
 * colours the header, loads the button icons and gives the list its image list. The shell drives
 * the window back through setters such as SetControlText and SetListItems. List rows carry
 * pointers into m_records, so the vector and the list are always rebuilt together.
 */
#include "mainapp/views/main_window_view.h"

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "mainapp/controls/my_button.h"
#include "mainapp/controls/my_static.h"
#include "mainapp/controls/picture_ex.h"
#include "mainapp/shell/shell_ids.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {

using namespace lockvane::shell;

namespace {

// The icons of the window's buttons (hover, normal, disabled) and where
// each image sits; the header buttons show the icon alone.
struct ButtonImages {
  // Icon resource ids for hover, normal and disabled, in that order. 0 marks a state given no icon
  // of its own.
  int id, hover, normal, disabled;
  ImageAlign align;
  // When false, loadButtonImages clears the template caption, so only the icon shows.
  bool keepCaption;
};
constexpr ButtonImages kButtonImages[] = {
    {IDC_HIDE, 148, 0, 0, ImageAlign::IconLeft, false},
    {IDC_OPTIONS, 136, 135, 0, ImageAlign::IconLeft, false},
    {IDC_EJECT, 169, 168, 0, ImageAlign::IconLeft, false},
    {IDC_ABOUT, 138, 137, 0, ImageAlign::IconLeft, false},
    {IDC_CREATE, 134, 133, 0, ImageAlign::IconLeft, false},
    {IDC_DELETE, 139, 0, 141, ImageAlign::IconAbove, true},
    {IDC_OPEN, 142, 0, 144, ImageAlign::IconAbove, true},
    {IDC_LOCK, 145, 0, 147, ImageAlign::IconAbove, true},
};

// Ids built as CMyStatic. The refresh link is among them, so OnInitDialog can turn it into a link.
constexpr int kStatics[] = {IDC_TEXT_DRIVE_TITLE,      IDC_TEXT_DRIVE_TYPE,         IDC_TEXT_DRIVE_TYPE2,
                            IDC_TEXT_VDISK_TITLE,      IDC_TEXT_VDISK_STATUS,       IDC_TEXT_VDISK_STATUS2,
                            IDC_TEXT_VDISK_MAX_SPACE,  IDC_TEXT_VDISK_MAX_SPACE2,   IDC_TEXT_VDISK_FREE_SPACE,
                            IDC_TEXT_VDISK_FREE_SPACE2, IDC_TEXT_VDISK_BUSY_STATIC, IDC_REMAINTIME_STATIC,
                            IDC_TEXT_VDISK_ASSIGN_DRIVELTR, IDC_TEXT_VDISK_AUTOMOUNT_CHECK, IDC_TEXT_REFRESH};

// The busy animation: the animated picture of GIF resource 180, loaded and
// started once; it shows only while busy (hidden, it waits on its frame).
mfc::ControlFactory busyAnimation() {
  // A failed load leaves a blank, hidden control instead of failing window creation. Drawing
  // starts before Hide, so the animation is already running when the shell shows it.
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string&) -> wxWindow* {
    auto* control = new CPictureEx(parent, spec.id, {spec.rect.x, spec.rect.y}, {spec.rect.width, spec.rect.height});
    if (control->LoadFromResource(kBusyAnimation)) control->StartDrawing();
    control->Hide();
    return control;
  };
}

// The list's frame: a hairline in the panel's colour around the list.
mfc::ControlFactory listFrame() {
  // Paints a white fill with a one-pixel outline over its whole client area. The list sits one
  // pixel inside, so only the outline stays visible.
  return [](wxWindow* parent, const mfc::ControlTemplate& spec, const std::u16string&) -> wxWindow* {
    auto* frame = new wxWindow(parent, spec.id, {spec.rect.x, spec.rect.y}, {spec.rect.width, spec.rect.height},
                               wxBORDER_NONE);
    // wxBG_STYLE_PAINT tells wx that the paint handler covers everything, so no separate
    // background erase runs first.
    frame->SetBackgroundStyle(wxBG_STYLE_PAINT);
    frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
      wxPaintDC dc(frame);
      wxSize size = frame->GetClientSize();
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.SetPen(wxPen(wxColour(0xdb, 0xe2, 0xea)));
      dc.DrawRectangle(0, 0, size.x, size.y);
    });
    return frame;
  };
}

}  // namespace

// Only sets up factories and handlers; the window itself is built later from kMainTemplate. The
// button and link commands all go through command(id), so the shell tells them apart by id alone.
MainWindowView::MainWindowView() : Dialog(kMainTemplate) {
  SetControlFactory(IDC_BOX_LIST, CIconListBox::Factory());
  for (const ButtonImages& b : kButtonImages) SetControlFactory(b.id, CMyButton::Factory());
  for (int id : kStatics) SetControlFactory(id, CMyStatic::Factory());
  SetControlFactory(IDC_BUSY_ANIMATION, busyAnimation());
  SetControlFactory(IDC_LIST_FRAME, listFrame());
  for (int id : {IDC_CREATE, IDC_DELETE, IDC_OPEN, IDC_LOCK, IDC_HIDE, IDC_OPTIONS, IDC_ABOUT, IDC_EJECT,
                 IDC_TEXT_REFRESH}) {
    MapCommand(id, [this, id] { command(id); });
  }
  MapCommand(IDC_AUTOMOUNT_CHECK, [this] {
    if (m_events.autoMountClicked) m_events.autoMountClicked();
  });
  MapNotify(IDC_BOX_LIST, mfc::LBN_SELCHANGE, [this] {
    if (m_events.listSelChange) m_events.listSelChange();
  });
  MapNotify(IDC_BOX_LIST, mfc::LBN_DBLCLK, [this] {
    if (m_events.listDoubleClick) m_events.listDoubleClick();
  });
  MapNotify(IDC_LETTER_COMBO, mfc::CBN_SELCHANGE, [this] {
    if (m_events.letterComboChanged) m_events.letterComboChanged();
  });
  SetIcon(IDI_WINDOW);
  EnableToolTips(TRUE);
}

BOOL MainWindowView::OnInitDialog() {
  SetBackgroundBitmap(kMainBackgroundBitmap);
  // The header's own texts are white over the dark band.
  for (mfc::Control* c : Controls()) {
    // Header colouring by template position: the title static at y 12 and the unaddressed picture
    // at y 8 turn white, while IDC_TEXT_DRIVE_TITLE at y 96 keeps its colour. The countdown is
    // skipped here because it gets white through SetTextColor below.
    if (c->GetDlgCtrlID() == 0xFFFF || c->Kind() == mfc::ControlKind::Static) {
      if (c->Spec().rect.y < 64 && c->Spec().id != IDC_REMAINTIME_STATIC) {
        c->Window()->SetForegroundColour(*wxWHITE);
      }
    }
  }
  if (auto* s = CMyStatic::From(GetDlgItem(IDC_TEXT_VDISK_BUSY_STATIC))) s->SetTextColor(RGB(0x78, 0x78, 0x78));
  if (auto* s = CMyStatic::From(GetDlgItem(IDC_REMAINTIME_STATIC))) s->SetTextColor(RGB(0xFF, 0xFF, 0xFF));
  if (auto* s = CMyStatic::From(GetDlgItem(IDC_TEXT_REFRESH))) {
    s->SetLinkMode(TRUE);
    s->SetFontStyle(FALSE, TRUE, FALSE);
    s->SetTextColor(RGB(0x78, 0x78, 0x78));
  }
  loadButtonImages();
  // The tips beside the window follow it.
  WxWindow()->Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    e.Skip();
    if (m_events.moved) m_events.moved();
  });
  // Six 32-pixel icons, from resource 150 at index 0 to 155 at index 5. They are kept in a member
  // because the list holds a pointer to this image list.
  for (int id = 150; id <= 155; ++id) m_listImages.push_back(mfc::LoadIconResource(id, 32));
  if (auto* list = CIconListBox::From(GetDlgItem(IDC_BOX_LIST))) list->SetImageList(&m_listImages);
  return TRUE;
}

// Buttons missing from the window are skipped. Every listed button loses its border and paints
// over the background bitmap.
void MainWindowView::loadButtonImages() {
  for (const ButtonImages& b : kButtonImages) {
    CMyButton* button = CMyButton::From(GetDlgItem(b.id));
    if (button == nullptr) continue;
    button->SetIcons(b.hover, b.normal, b.disabled);
    button->SetImageAlignment(b.align);
    button->SetTransparentBackground(TRUE);
    button->SetBorderVisible(FALSE);
    if (!b.keepCaption) button->SetLabel(wxEmptyString);
  }
}

void MainWindowView::command(int id) {
  if (m_events.command) m_events.command(id);
}

// The close box hides the window like the Hide button: the console window
// only ends with the program.
void MainWindowView::OnCancel() { command(IDC_HIDE); }

// Every timer goes to the shell and returns 0. Once a message callback is set, it decides the
// result of every other message, and the base class sees none of them.
LRESULT MainWindowView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == mfc::WM_TIMER) {
    if (m_events.timer) m_events.timer(static_cast<int>(wParam));
    return 0;
  }
  if (m_events.message) return m_events.message(message, wParam, lParam);
  return Dialog::WindowProc(message, wParam, lParam);
}

// Example: F5 with no key callback gives taken false and returns FALSE, so the dialog handles it.
// Enter or Esc return TRUE whatever the callback says.
BOOL MainWindowView::PreTranslateKey(int virtualKey) {
  ShellKey key = virtualKey == mfc::VK_RETURN   ? ShellKey::Enter
                 : virtualKey == mfc::VK_ESCAPE ? ShellKey::Escape
                 : virtualKey == mfc::VK_F5     ? ShellKey::F5
                                                : ShellKey::Other;
  bool taken = m_events.key ? m_events.key(key) : false;
  // Enter and Esc never reach the dialog's own handling: the window does not
  // close by keyboard whoever handles them.
  return taken || key == ShellKey::Enter || key == ShellKey::Escape ? TRUE : FALSE;
}

std::optional<std::u16string> MainWindowView::OnToolTipText(int id) {
  return m_events.toolTip ? m_events.toolTip(id) : std::nullopt;
}

void MainWindowView::SetCaption(const std::u16string& text) { SetWindowText(text); }

void MainWindowView::SetMayShow(bool mayShow) { m_mayShow = mayShow; }

// Restores a minimised window before showing it, so a shown window is never left iconised.
void MainWindowView::ShowWindow(bool show) {
  if (show && !m_mayShow) return;  // hidden from creation until the shell allows it
  // Shown again after it was minimised: restored too.
  if (show && HasWindow()) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(WxWindow());
    if (top != nullptr && top->IsIconized()) top->Iconize(false);
  }
  Dialog::ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
}

// A hidden window is not minimised.
void MainWindowView::Minimize() {
  auto* top = HasWindow() ? dynamic_cast<wxTopLevelWindow*>(WxWindow()) : nullptr;
  if (top != nullptr && top->IsShown()) top->Iconize(true);
}

bool MainWindowView::IsWindowVisible() { return Dialog::IsWindowVisible() != FALSE; }
void MainWindowView::CenterWindow() { Dialog::CenterWindow(); }

// A hidden window is not raised or focused.
void MainWindowView::BringToFront() {
  if (!IsWindowVisible()) return;
  BringWindowToTop();
  SetForegroundWindow();
}

void MainWindowView::EnableWindow(bool enable) { Dialog::EnableWindow(enable ? TRUE : FALSE); }

void MainWindowView::SetWaitCursor(bool busy) {
  if (busy == m_busy) return;
  m_busy = busy;
  if (busy) {
    BeginWaitCursor();
  } else {
    EndWaitCursor();
  }
}

// Update paints the two fast-changing texts at once instead of waiting for the next paint cycle.
void MainWindowView::SetControlText(int id, const std::u16string& text) {
  if (id == IDC_TEXT_VDISK_BUSY_STATIC || id == IDC_REMAINTIME_STATIC) {
    // Texts that change while shown repaint at once.
    SetDlgItemText(id, text);
    if (mfc::Control* c = GetDlgItem(id)) c->Window()->Update();
    return;
  }
  SetDlgItemText(id, text);
}

void MainWindowView::ShowControl(int id, bool show) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return;
  c->ShowWindow(show ? mfc::SW_SHOW : mfc::SW_HIDE);
}

void MainWindowView::EnableControl(int id, bool enable) {
  if (mfc::Control* c = GetDlgItem(id)) c->EnableWindow(enable ? TRUE : FALSE);
}

void MainWindowView::SetTextColour(int id, shell::COLORREF colour) {
  if (auto* s = CMyStatic::From(GetDlgItem(id))) s->SetTextColor(colour);
}

void MainWindowView::SetCheck(int id, bool checked) {
  if (mfc::Control* c = GetDlgItem(id)) c->SetCheck(checked ? mfc::BST_CHECKED : mfc::BST_UNCHECKED);
}

bool MainWindowView::IsChecked(int id) {
  mfc::Control* c = GetDlgItem(id);
  return c != nullptr && c->GetCheck() == mfc::BST_CHECKED;
}

// Turns width and height into right and bottom edges; for example, (16, 80) at 304 by 356 becomes
// (16, 80, 320, 436). A missing control gives an empty rect.
shell::ControlRect MainWindowView::GetControlRect(int id) {
  mfc::Control* c = GetDlgItem(id);
  if (c == nullptr) return {};
  mfc::Rect r = c->GetWindowRect();
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// Emptied first because each row points at an entry of m_records. Pointers are taken only after
// every record has been added, so they stay valid until the next call. Row i's data points at
// record i.
void MainWindowView::SetListItems(const std::vector<shell::ListItem>& items) {
  CIconListBox* list = CIconListBox::From(GetDlgItem(IDC_BOX_LIST));
  if (list == nullptr) return;
  list->ResetContent();  // before the records its rows point at go
  m_records.clear();
  m_records.reserve(items.size());
  for (const shell::ListItem& item : items) m_records.push_back({item.itemIndex, item.imageIndex});
  for (std::size_t i = 0; i < items.size(); ++i) {
    int row = list->AddString(items[i].text);
    list->SetItemData(row, reinterpret_cast<std::uintptr_t>(&m_records[i]));
  }
}

// Changes only the height and keeps position and width.
void MainWindowView::SetListHeight(int height) {
  mfc::Control* c = GetDlgItem(IDC_BOX_LIST);
  if (c == nullptr) return;
  mfc::Rect r = c->GetWindowRect();
  r.height = height;
  c->MoveWindow(r);
}

int MainWindowView::GetListSelection() {
  mfc::Control* c = GetDlgItem(IDC_BOX_LIST);
  return c != nullptr ? c->GetCurSel() : -1;
}

void MainWindowView::SetListSelection(int index) {
  if (mfc::Control* c = GetDlgItem(IDC_BOX_LIST)) c->SetCurSel(index);
}

// Replaces every entry. The selection is not restored, so callers set it again with
// SetComboSelection.
void MainWindowView::SetComboItems(const std::vector<std::u16string>& items) {
  mfc::Control* c = GetDlgItem(IDC_LETTER_COMBO);
  if (c == nullptr) return;
  c->ResetContent();
  for (const std::u16string& item : items) c->AddString(item);
}

int MainWindowView::GetComboSelection() {
  mfc::Control* c = GetDlgItem(IDC_LETTER_COMBO);
  return c != nullptr ? c->GetCurSel() : -1;
}

std::u16string MainWindowView::GetComboItemText(int index) {
  mfc::Control* c = GetDlgItem(IDC_LETTER_COMBO);
  return c != nullptr ? c->GetText(index) : u"";
}

void MainWindowView::SetComboSelection(int index) {
  if (mfc::Control* c = GetDlgItem(IDC_LETTER_COMBO)) c->SetCurSel(index);
}

void MainWindowView::SetTimer(int id, DWORD milliseconds) { Dialog::SetTimer(static_cast<mfc::UINT_PTR>(id), milliseconds); }
void MainWindowView::KillTimer(int id) { Dialog::KillTimer(static_cast<mfc::UINT_PTR>(id)); }

}  // namespace lockvane::mainapp
