#include "platform/mfc/dialog.h"

#include <algorithm>
#include <atomic>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/tooltip.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include "platform/mfc/string_table.h"
#include "platform/mfc/ui_loop.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mfc {

namespace {

std::mutex g_offsetLock;
// Handles of the dialogs that have a window; UI thread only.
std::map<HWND, wxWindow*> g_byHandle;
std::function<int()> g_offsetSource;

// A list box or drop-down list through wx's item container.
class ContainerList final : public ItemList {
 public:
  explicit ContainerList(wxItemContainer* c) : m_c(c) {}
  int AddString(std::u16string_view text) override { return m_c->Append(ToWx(text)); }
  void ResetContent() override { m_c->Clear(); }
  int GetCount() const override { return static_cast<int>(m_c->GetCount()); }
  int GetCurSel() const override { return m_c->GetSelection(); }
  void SetCurSel(int index) override { m_c->SetSelection(index); }
  void SetItemData(int index, std::uintptr_t data) override {
    if (valid(index)) m_c->SetClientData(index, reinterpret_cast<void*>(data));
  }
  std::uintptr_t GetItemData(int index) const override {
    return valid(index) ? reinterpret_cast<std::uintptr_t>(m_c->GetClientData(index))
                        : static_cast<std::uintptr_t>(LB_ERR);
  }
  std::u16string GetText(int index) const override { return valid(index) ? FromWx(m_c->GetString(index)) : u""; }
  int DeleteString(int index) override {
    if (!valid(index)) return LB_ERR;
    m_c->Delete(index);
    return GetCount();
  }

 private:
  bool valid(int index) const { return index >= 0 && index < GetCount(); }
  wxItemContainer* m_c;
};

int toVirtualKey(int code) {
  switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_F5: return VK_F5;
    default: return code >= 0 && code < 0x80 ? code : 0;
  }
}

// The text of data a tree item carries.
class TreeData final : public wxTreeItemData {
 public:
  explicit TreeData(std::u16string_view data) : m_data(data) {}
  const std::u16string& data() const { return m_data; }

 private:
  std::u16string m_data;
};

std::uintptr_t toHandle(const wxTreeItemId& id) { return reinterpret_cast<std::uintptr_t>(id.GetID()); }
wxTreeItemId fromHandle(std::uintptr_t item) { return wxTreeItemId(reinterpret_cast<void*>(item)); }

// Pop-ups may take a shape (round corners); tool windows have no taskbar
// entry; top-most windows stay above the others.
long frameStyle(unsigned dialogStyle) {
  long style = (dialogStyle & kPopup) ? wxBORDER_NONE | wxFRAME_SHAPED : wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  if (dialogStyle & kToolWindow) style |= wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW;
  if (dialogStyle & kTopMost) style |= wxSTAY_ON_TOP;
  return style;
}

wxFont styledFont(wxFont font, unsigned style) {
  if (style & kBold) font.MakeBold();
  if (style & kUnderline) font.MakeUnderlined();
  if (style & kLarge) font.Scale(1.35f);
  return font;
}

}  // namespace

// The wx window of a Dialog; routes its events to the owner while it has one.
class DialogFrame : public ShownAsAsked<wxDialog> {
 public:
  DialogFrame(Dialog* owner, wxWindow* parent, const wxString& title, unsigned style)
      : ShownAsAsked(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, frameStyle(style)),
        m_owner(owner) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &DialogFrame::onPaint, this);
    Bind(wxEVT_CHAR_HOOK, &DialogFrame::onCharHook, this);
    Bind(wxEVT_NAVIGATION_KEY, &DialogFrame::onNavigationKey, this);
    Bind(wxEVT_CLOSE_WINDOW, &DialogFrame::onCloseWindow, this);
    if (style & kDragByClient) {
      Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        BeginDrag();
        e.Skip();
      });
      Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (m_dragging && e.LeftIsDown()) Move(wxGetMousePosition() - m_dragOffset);
        e.Skip();
      });
      Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        endDrag();
        e.Skip();
      });
      Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    }
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
      if (m_owner != nullptr) m_owner->onTimer(e.GetId());
    });
    auto command = [this](int code) {
      return [this, code](wxCommandEvent& e) {
        if (m_owner != nullptr && e.GetId() > 0) m_owner->dispatchCommand(e.GetId(), code);
      };
    };
    Bind(wxEVT_BUTTON, command(BN_CLICKED));
    Bind(wxEVT_CHECKBOX, command(BN_CLICKED));
    Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED));
    Bind(wxEVT_LISTBOX, command(LBN_SELCHANGE));
    Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK));
    Bind(wxEVT_CHOICE, command(CBN_SELCHANGE));
    Bind(wxEVT_TEXT, command(EN_CHANGE));
    auto tree = [this](int code) {
      return [this, code](wxTreeEvent& e) {
        if (m_owner != nullptr && e.GetId() > 0) m_owner->dispatchTree(e.GetId(), code, toHandle(e.GetItem()));
      };
    };
    Bind(wxEVT_TREE_SEL_CHANGED, tree(TVN_SELCHANGED));
    Bind(wxEVT_TREE_ITEM_EXPANDING, tree(TVN_ITEMEXPANDING));
    Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) {
      if (m_owner != nullptr) m_owner->onScroll(e.GetId(), e.GetInt(), isVertical(e.GetEventObject()));
    });
  }
  void Detach() {
    m_owner = nullptr;
    endDrag();
  }
  Dialog* Owner() const { return m_owner; }
  static bool isVertical(wxObject* source) {
    auto* slider = dynamic_cast<wxSlider*>(source);
    return slider != nullptr && slider->HasFlag(wxSL_VERTICAL);
  }
  // The window follows the pointer until the left button comes up.
  void BeginDrag() {
    m_dragOffset = wxGetMousePosition() - GetPosition();
    m_dragging = true;
    if (!HasCapture()) CaptureMouse();
  }

 private:
  void onPaint(wxPaintEvent&) {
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
  void endDrag() {
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
  }
  void onCharHook(wxKeyEvent& e) {
    bool handled = false;
    const int key = toVirtualKey(e.GetKeyCode());
    // Ctrl+Tab and Alt+Tab are not the dialog's.
    const bool otherTab = key == VK_TAB && (e.ControlDown() || e.AltDown());
    if (m_owner != nullptr && !otherTab) m_owner->onKey(key, e.ShiftDown(), handled);
    if (!handled) e.Skip();
  }
  // The toolkit's own Tab walk (when a control passes Tab on) follows the
  // template's tab stops too.
  void onNavigationKey(wxNavigationKeyEvent& e) {
    if (m_owner == nullptr || e.IsWindowChange()) {
      e.Skip();
      return;
    }
    m_owner->moveFocus(!e.GetDirection());
  }
  void onCloseWindow(wxCloseEvent& e) {
    if (m_owner != nullptr && e.CanVeto()) {
      e.Veto();
      m_owner->onClose();
      return;
    }
    e.Skip();
  }

  Dialog* m_owner;
  bool m_dragging = false;
  wxPoint m_dragOffset;
};

// Tab strips and custom controls without a class of their own: they take
// the focus only as tab stops.
class PlainControl : public wxWindow {
 public:
  PlainControl(wxWindow* parent, int id, const wxPoint& at, const wxSize& size, long style, bool tabStop)
      : wxWindow(parent, id, at, size, style), m_tabStop(tabStop) {}
  bool AcceptsFocus() const override { return m_tabStop && wxWindow::AcceptsFocus(); }

 private:
  bool m_tabStop;
};

// The window of a property page: a child of its host's window that routes
// the commands of its own controls to the page. Keys go on to the host's
// window, so Enter and Esc act on the host.
class PagePanel : public wxPanel {
 public:
  PagePanel(Dialog* owner, wxWindow* parent, const Rect& at)
      : wxPanel(parent, wxID_ANY, wxPoint(at.x, at.y), wxSize(at.width, at.height), wxTAB_TRAVERSAL | wxBORDER_NONE),
        m_owner(owner) {
    // Painted as its host is, so that transparent labels blend into both.
    SetBackgroundColour(parent->GetBackgroundColour());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxAutoBufferedPaintDC dc(this);
      dc.SetBackground(wxBrush(GetBackgroundColour()));
      dc.Clear();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
      if (m_owner != nullptr) m_owner->onTimer(e.GetId());
    });
    auto command = [this](int code) {
      return [this, code](wxCommandEvent& e) {
        if (m_owner != nullptr && e.GetId() > 0) m_owner->dispatchCommand(e.GetId(), code);
        else e.Skip();
      };
    };
    Bind(wxEVT_BUTTON, command(BN_CLICKED));
    Bind(wxEVT_CHECKBOX, command(BN_CLICKED));
    Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED));
    Bind(wxEVT_LISTBOX, command(LBN_SELCHANGE));
    Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK));
    Bind(wxEVT_CHOICE, command(CBN_SELCHANGE));
    Bind(wxEVT_TEXT, command(EN_CHANGE));
    Bind(wxEVT_SLIDER, [this](wxCommandEvent& e) {
      if (m_owner != nullptr) m_owner->onScroll(e.GetId(), e.GetInt(), DialogFrame::isVertical(e.GetEventObject()));
    });
    // The host walks Tab through its pages' controls too.
    Bind(wxEVT_NAVIGATION_KEY, [this](wxNavigationKeyEvent& e) {
      if (m_owner == nullptr || m_owner->m_host == nullptr || e.IsWindowChange()) {
        e.Skip();
        return;
      }
      m_owner->m_host->moveFocus(!e.GetDirection());
    });
  }
  void Detach() { m_owner = nullptr; }
  Dialog* Owner() const { return m_owner; }

 private:
  Dialog* m_owner;
};

void SetTextOffsetSource(std::function<int()> source) {
  std::lock_guard<std::mutex> guard(g_offsetLock);
  g_offsetSource = std::move(source);
}

int TextOffset() {
  std::function<int()> source;
  {
    std::lock_guard<std::mutex> guard(g_offsetLock);
    source = g_offsetSource;
  }
  return source ? source() : 1000;
}

std::u16string LoadDialogText(int base) {
  std::u16string text;
  LoadText(base, TextOffset(), text);
  return text;
}

// ---- Control

Control::Control(Dialog& owner, const ControlTemplate& spec, wxWindow* window)
    : m_owner(owner), m_spec(spec), m_window(window) {
  if (auto* c = dynamic_cast<wxItemContainer*>(window)) m_builtinList = std::make_unique<ContainerList>(c);
}

ItemList* Control::list() const {
  if (m_builtinList) return m_builtinList.get();
  return dynamic_cast<ItemList*>(m_window);
}

void Control::SetWindowText(std::u16string_view text) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) {
    t->ChangeValue(ToWx(text));
    // A path too long for a read-only field shows its end: the file name.
    if (!t->IsEditable() && !t->IsMultiLine()) t->SetInsertionPointEnd();
    return;
  }
  m_window->SetLabel(ToWx(text));
  if (auto* s = dynamic_cast<wxStaticText*>(m_window)) {
    if (m_spec.style & kMultiline) s->Wrap(m_spec.rect.width);
  }
  m_window->Refresh();
}

std::u16string Control::GetWindowText() const {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) return FromWx(t->GetValue());
  return FromWx(m_window->GetLabel());
}

void Control::ShowWindow(int command) {
  const bool hide = command == SW_HIDE;
  wxWindow* focus = hide ? wxWindow::FindFocus() : nullptr;
  const bool hadFocus = focus != nullptr && (focus == m_window || m_window->IsDescendant(focus));
  m_window->Show(!hide);
  // A hidden control that had the focus hands it to its window (the first
  // control that takes it, else the window itself): with nothing focused no
  // key reaches the window, and Esc would no longer close it.
  wxWindow* parent = m_window->GetParent();
  if (!hadFocus || parent == nullptr) return;
  parent->SetFocus();
  wxWindow* now = wxWindow::FindFocus();
  if (now != nullptr && now != parent) return;
  // Nothing left that takes the focus: the window's client area holds it,
  // so its keys still arrive.
  if (parent->m_wxwindow != nullptr) {
    gtk_widget_set_can_focus(parent->m_wxwindow, TRUE);
    gtk_widget_grab_focus(parent->m_wxwindow);
  }
}
BOOL Control::IsWindowVisible() const { return m_window->IsShown() ? TRUE : FALSE; }
void Control::EnableWindow(BOOL enable) { m_window->Enable(enable != FALSE); }
BOOL Control::IsWindowEnabled() const { return m_window->IsThisEnabled() ? TRUE : FALSE; }

void Control::MoveWindow(const Rect& rect) {
  m_window->SetSize(rect.x, rect.y, rect.width, rect.height);
  m_window->Refresh();
}

Rect Control::GetWindowRect() const {
  wxRect r = m_window->GetRect();
  return Rect{r.x, r.y, r.width, r.height};
}

void Control::SetFocus() {
  // A window not shown yet gets the focus when it shows.
  if (m_owner.m_window != nullptr && !m_owner.m_window->IsShown()) m_owner.m_initialFocus = this;
  m_window->SetFocus();
}
void Control::Invalidate() { m_window->Refresh(); }

int Control::GetCheck() const {
  if (auto* c = dynamic_cast<wxCheckBox*>(m_window)) return c->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  if (auto* r = dynamic_cast<wxRadioButton*>(m_window)) return r->GetValue() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

void Control::SetCheck(int state) {
  if (auto* c = dynamic_cast<wxCheckBox*>(m_window)) c->SetValue(state == BST_CHECKED);
  if (auto* r = dynamic_cast<wxRadioButton*>(m_window)) r->SetValue(state == BST_CHECKED);
}

int Control::AddString(std::u16string_view text) { return list() ? list()->AddString(text) : LB_ERR; }
void Control::ResetContent() {
  if (list()) list()->ResetContent();
}
int Control::GetCount() const { return list() ? list()->GetCount() : 0; }
int Control::GetCurSel() const { return list() ? list()->GetCurSel() : LB_ERR; }
void Control::SetCurSel(int index) {
  if (list()) list()->SetCurSel(index);
}
void Control::SetItemData(int index, std::uintptr_t data) {
  if (list()) list()->SetItemData(index, data);
}
std::uintptr_t Control::GetItemData(int index) const {
  return list() ? list()->GetItemData(index) : static_cast<std::uintptr_t>(LB_ERR);
}
std::u16string Control::GetText(int index) const { return list() ? list()->GetText(index) : u""; }
int Control::DeleteString(int index) { return list() ? list()->DeleteString(index) : LB_ERR; }

void Control::SetLimitText(int characters) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(m_window)) t->SetMaxLength(characters > 0 ? characters : 0);
}

namespace {
wxTreeCtrl* asTree(wxWindow* w) { return dynamic_cast<wxTreeCtrl*>(w); }
}  // namespace

void Control::SetTreeImages(const std::vector<int>& iconIds) {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return;
  auto* images = new wxImageList(16, 16, true, static_cast<int>(iconIds.size()));
  for (int id : iconIds) {
    wxBitmap icon = LoadIconResource(id, 16);
    images->Add(icon.IsOk() ? icon : wxBitmap(16, 16));
  }
  tree->AssignImageList(images);
}

void Control::SetTreeTextColour(std::uint32_t colour) {
  if (wxTreeCtrl* tree = asTree(m_window))
    tree->SetForegroundColour(wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

Control::TreeItem Control::InsertTreeItem(TreeItem parent, std::u16string_view text, int image,
                                          std::u16string_view data) {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return 0;
  wxTreeItemId under = parent != 0 ? fromHandle(parent) : tree->GetRootItem();
  return toHandle(tree->AppendItem(under, ToWx(text), image, image, new TreeData(data)));
}

Control::TreeItem Control::GetTreeChild(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr) return 0;
  wxTreeItemIdValue cookie;
  return toHandle(tree->GetFirstChild(item != 0 ? fromHandle(item) : tree->GetRootItem(), cookie));
}

Control::TreeItem Control::GetTreeNextSibling(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr && item != 0 ? toHandle(tree->GetNextSibling(fromHandle(item))) : 0;
}

Control::TreeItem Control::GetTreeParent(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr || item == 0) return 0;
  wxTreeItemId parent = tree->GetItemParent(fromHandle(item));
  return parent.IsOk() && parent != tree->GetRootItem() ? toHandle(parent) : 0;
}

Control::TreeItem Control::GetTreeSelection() const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr ? toHandle(tree->GetSelection()) : 0;
}

std::u16string Control::GetTreeText(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  return tree != nullptr && item != 0 ? FromWx(tree->GetItemText(fromHandle(item))) : u"";
}

std::u16string Control::GetTreeData(TreeItem item) const {
  wxTreeCtrl* tree = asTree(m_window);
  if (tree == nullptr || item == 0) return u"";
  auto* data = static_cast<TreeData*>(tree->GetItemData(fromHandle(item)));
  return data != nullptr ? data->data() : u"";
}

void Control::ExpandTreeItem(TreeItem item) {
  if (wxTreeCtrl* tree = asTree(m_window); tree != nullptr && item != 0) tree->Expand(fromHandle(item));
}

void Control::ScrollTreeItemToTop(TreeItem item) {
  if (wxTreeCtrl* tree = asTree(m_window); tree != nullptr && item != 0) tree->ScrollTo(fromHandle(item));
}

void Control::SelectTreeItem(TreeItem item) {
  if (wxTreeCtrl* tree = asTree(m_window); tree != nullptr && item != 0) tree->SelectItem(fromHandle(item));
}

void Control::SetRange(int minimum, int maximum) {
  if (maximum < minimum) std::swap(minimum, maximum);
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) s->SetRange(minimum, maximum);
  // A bar's range starts at 0; its minimum is taken off every position.
  if (auto* g = dynamic_cast<wxGauge*>(m_window)) {
    m_gaugeMinimum = minimum;
    g->SetRange(std::max(1, maximum - minimum));
  }
}

void Control::SetPos(int position) {
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) {
    s->SetValue(std::clamp(position, s->GetMin(), s->GetMax()));
  } else if (auto* g = dynamic_cast<wxGauge*>(m_window)) {
    g->SetValue(std::clamp(position - m_gaugeMinimum, 0, g->GetRange()));
  }
}

int Control::GetPos() const {
  if (auto* s = dynamic_cast<wxSlider*>(m_window)) return s->GetValue();
  if (auto* g = dynamic_cast<wxGauge*>(m_window)) return g->GetValue() + m_gaugeMinimum;
  return 0;
}

void Control::SetBitmap(const wxBitmap& bitmap) {
  auto* picture = dynamic_cast<wxStaticBitmap*>(m_window);
  if (picture == nullptr) return;
  picture->SetBitmap(bitmap.IsOk() ? bitmap : wxBitmap(1, 1));
  if (bitmap.IsOk()) picture->SetSize(bitmap.GetWidth(), bitmap.GetHeight());
  picture->Refresh();
}

// ---- Dialog

Dialog::Dialog(int templateId, Dialog* parent) : m_templateId(templateId), m_parent(parent) {
  if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
}

Dialog::~Dialog() {
  if (HasWindow()) destroyWindowNow();
}

const DialogTemplate* Dialog::Template() const { return FindDialogTemplate(m_templateId); }

std::shared_ptr<ModalSession> Dialog::session() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (!m_session) {
    if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
  }
  return m_session;
}

void Dialog::MapCommand(int id, std::function<void()> handler) { m_commands[{id, BN_CLICKED}] = std::move(handler); }
void Dialog::MapNotify(int id, int code, std::function<void()> handler) { m_commands[{id, code}] = std::move(handler); }
void Dialog::MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  m_messages[message] = std::move(handler);
}
void Dialog::MapTimer(UINT_PTR id, std::function<void()> handler) { m_timerHandlers[id] = std::move(handler); }
void Dialog::SetControlFactory(int id, ControlFactory factory) { m_factories[id] = std::move(factory); }

bool Dialog::makeWindow(Dialog* parent) {
  if (m_window != nullptr) return true;
  if (m_page != nullptr) return false;  // a page has no window of its own
  const DialogTemplate* spec = Template();
  UiLoop* loop = GetUiLoop();
  if (spec == nullptr || loop == nullptr || !loop->IsUiThread()) return false;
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
  m_hwnd = CreateUiMessageWindow(*loop, [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
  });
  g_byHandle[m_hwnd] = frame;
  return true;
}

void Dialog::buildControls(wxWindow* frame) {
  const DialogTemplate* spec = Template();
  for (const ControlTemplate& c : spec->controls) {
    std::u16string text;
    if (c.textId != 0) text = LoadDialogText(c.textId);
    wxWindow* w = nullptr;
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
            SetBackgroundBitmap(c.imageId);
            break;
          }
          // Icons scale to their rect, as an icon static loads the icon at its size.
          // A picture without a resource gets its bitmap at run time (SetBitmap).
          wxBitmap picture = c.imageId != 0 ? LoadIconResource(c.imageId, std::min(c.rect.width, c.rect.height)) : wxBitmap();
          if (!picture.IsOk() && c.imageId != 0) {
            wxBitmap bitmap = LoadBitmapResource(c.imageId);
            if (bitmap.IsOk())
              picture = wxBitmap(bitmap.ConvertToImage().Scale(c.rect.width, c.rect.height, wxIMAGE_QUALITY_HIGH));
          }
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
          static_cast<wxTreeCtrl*>(w)->AddRoot(wxEmptyString);
          break;
        case ControlKind::Slider:
          w = new wxSlider(frame, wid, 0, 0, 100, at, size,
                           (c.style & kVertical) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
          break;
        case ControlKind::Tab:
        case ControlKind::Custom:
          w = new PlainControl(frame, wid, at, size, border, (c.style & kTabStop) != 0);
          break;
      }
    }
    if (w == nullptr) continue;
    // Texts, pictures and frames do not answer the mouse: a press on them
    // drags a window dragged by its client area.
    if ((spec->style & kDragByClient) && m_window != nullptr &&
        (c.kind == ControlKind::Static || c.kind == ControlKind::Picture || c.kind == ControlKind::GroupBox)) {
      auto* top = static_cast<DialogFrame*>(m_window);
      w->Bind(wxEVT_LEFT_DOWN, [top](wxMouseEvent& e) {
        top->BeginDrag();
        e.Skip();
      });
    }
    if (c.style & (kBold | kUnderline | kLarge)) w->SetFont(styledFont(w->GetFont(), c.style));
    if (c.style & kDisabled) w->Disable();
    if (c.style & kHidden) w->Hide();
    m_controls.push_back(std::make_unique<Control>(*this, c, w));
    if (m_toolTips) {
      const int id = c.id;
      w->Bind(wxEVT_ENTER_WINDOW, [this, w, id](wxMouseEvent& e) {
        auto tip = OnToolTipText(id);
        if (tip) {
          w->SetToolTip(ToWx(*tip));
        } else {
          w->UnsetToolTip();
        }
        e.Skip();
      });
    }
  }
}

BOOL Dialog::Create(Dialog* parent) {
  if (!makeWindow(parent)) return FALSE;
  m_modal = false;
  OnInitDialog();
  return TRUE;
}

BOOL Dialog::CreatePage(Dialog& host, const Rect& at, int afterId) {
  if (HasWindow()) return m_host == &host ? TRUE : FALSE;
  m_pageAfter = afterId;
  UiLoop* loop = GetUiLoop();
  wxWindow* container = host.ClientWindow();
  if (Template() == nullptr || container == nullptr || loop == nullptr || !loop->IsUiThread()) return FALSE;
  auto* panel = new PagePanel(this, container, at);
  panel->Hide();
  m_page = panel;
  m_host = &host;
  m_parent = &host;
  host.m_pages.push_back(this);
  buildControls(panel);
  m_hwnd = CreateUiMessageWindow(*loop, [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
  });
  g_byHandle[m_hwnd] = panel;
  m_modal = false;
  panel->Raise();
  OnInitDialog();
  return TRUE;
}

wxWindow* Dialog::ClientWindow() const { return m_window != nullptr ? static_cast<wxWindow*>(m_window) : m_page; }

int Dialog::DoModal() {
  auto current = session();
  if (!current) return -1;
  ModalSession::Hooks hooks;
  hooks.open = [this] {
    if (!makeWindow(nullptr)) return false;
    m_modal = true;
    OnInitDialog();
    if (m_window == nullptr) return false;
    if (m_parent != nullptr && m_parent->m_window != nullptr) m_parent->m_window->Disable();
    if (m_window->GetParent() == nullptr) m_window->CentreOnScreen();
    else m_window->CentreOnParent();
    m_window->Show();
    m_window->Raise();
    applyInitialFocus();
    return true;
  };
  hooks.close = [this] {
    if (m_parent != nullptr && m_parent->m_window != nullptr) m_parent->m_window->Enable();
    destroyWindowNow();
  };
  int result = current->Run(std::move(hooks));
  // A later DoModal of the same object gets a fresh session.
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_session == current) {
    if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
  }
  return result;
}

void Dialog::EndDialog(int result) {
  auto current = session();
  UiLoop* loop = GetUiLoop();
  bool onUi = loop != nullptr && loop->IsUiThread();
  if (onUi && m_window != nullptr && !m_modal) {
    m_window->Hide();  // a modeless dialog only hides
    return;
  }
  if (current) current->End(result);
}

void Dialog::DestroyWindow() { destroyWindowNow(); }

void Dialog::destroyWindowNow() {
  if (!HasWindow()) return;
  OnDestroy();
  // Pages go before the window they sit in.
  while (!m_pages.empty()) m_pages.back()->destroyWindowNow();
  for (auto& [id, timer] : m_timers) {
    timer->Stop();
    delete timer;
  }
  m_timers.clear();
  while (m_waitCursors > 0) EndWaitCursor();
  if (m_hwnd != nullptr) {
    g_byHandle.erase(m_hwnd);
    window::CloseMessageWindow(m_hwnd);
  }
  m_hwnd = nullptr;
  if (m_page != nullptr) {
    auto* panel = static_cast<PagePanel*>(m_page);
    m_page = nullptr;
    m_controls.clear();
    std::erase(m_host->m_pages, this);
    m_host = nullptr;
    panel->Detach();
    panel->Hide();
    // Later: the page may be inside one of its own event handlers (a child
    // window deleted with its parent leaves the queue by itself).
    wxTheApp->ScheduleForDestruction(panel);
    return;
  }
  auto* frame = static_cast<DialogFrame*>(m_window);
  m_window = nullptr;
  m_controls.clear();
  frame->Detach();
  frame->Hide();
  // Deferred: the window may be inside one of its own event handlers.
  frame->Destroy();
  m_modal = false;
  m_backgroundCache = wxBitmap();
}

void Dialog::dispatchCommand(int id, int code) {
  auto it = m_commands.find({id, code});
  if (it != m_commands.end()) {
    it->second();
    return;
  }
  if (code == BN_CLICKED && id == IDOK) {
    OnOK();
  } else if (code == BN_CLICKED && id == IDCANCEL) {
    OnCancel();
  } else {
    OnUnmappedCommand(id, code);
  }
}

void Dialog::SendCommand(int id, int code) { dispatchCommand(id, code); }

void Dialog::dispatchTree(int id, int code, std::uintptr_t item) {
  const std::uintptr_t outer = m_notifyItem;
  m_notifyItem = item;
  dispatchCommand(id, code);
  m_notifyItem = outer;
}

void Dialog::onKey(int virtualKey, bool shift, bool& handled) {
  handled = PreTranslateKey(virtualKey) != FALSE;
  if (handled || m_window == nullptr) return;
  if (virtualKey == VK_TAB) {
    handled = true;
    moveFocus(shift);
    return;
  }
  if (virtualKey == VK_ESCAPE) {
    handled = true;
    dispatchCommand(IDCANCEL, BN_CLICKED);
    return;
  }
  if (virtualKey != VK_RETURN) return;
  wxWindow* focus = wxWindow::FindFocus();
  if (auto* text = dynamic_cast<wxTextCtrl*>(focus); text != nullptr && text->IsMultiLine()) return;
  handled = true;
  // A focused push button is the one Enter presses; owner-drawn buttons
  // leave it to the default button, which does nothing while disabled.
  if (auto* button = dynamic_cast<wxButton*>(focus); button != nullptr && button->GetId() > 0) {
    dispatchCommand(button->GetId(), BN_CLICKED);
    return;
  }
  int defaultId = IDOK;
  if (const DialogTemplate* spec = Template()) {
    for (const ControlTemplate& c : spec->controls) {
      if (c.kind == ControlKind::DefButton) {
        defaultId = c.id;
        Control* button = GetDlgItem(c.id);
        if (button != nullptr && !button->IsWindowEnabled()) return;
      }
    }
  }
  dispatchCommand(defaultId, BN_CLICKED);
}

std::vector<Control*> Dialog::tabSequence() {
  std::vector<Control*> out;
  auto addPages = [&](int afterId) {
    for (Dialog* page : m_pages) {
      if (page->m_pageAfter != afterId || !page->IsWindowVisible()) continue;
      for (auto& c : page->m_controls) out.push_back(c.get());
    }
  };
  for (auto& c : m_controls) {
    out.push_back(c.get());
    if (c->GetDlgCtrlID() != 0) addPages(c->GetDlgCtrlID());
  }
  addPages(0);
  return out;
}

Control* Dialog::FocusedControl() {
  const std::vector<Control*> controls = tabSequence();
  for (wxWindow* w = wxWindow::FindFocus(); w != nullptr && w != m_window; w = w->GetParent()) {
    for (Control* c : controls) {
      if (c->Window() == w) return c;
    }
  }
  return nullptr;
}

Control* Dialog::GetNextDlgTabItem(Control* from, bool previous) {
  const std::vector<Control*> controls = tabSequence();
  const int count = static_cast<int>(controls.size());
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (controls[i] == from) at = i;
  }
  if (at < 0) at = previous ? 0 : count - 1;  // the walk starts at the first (last) control
  for (int step = 1; step <= count; ++step) {
    const int i = ((previous ? at - step : at + step) % count + count) % count;
    Control* c = controls[i];
    if ((c->Spec().style & kTabStop) && c->Window()->IsShown() && c->Window()->IsThisEnabled()) return c;
  }
  return nullptr;
}

void Dialog::moveFocus(bool previous) {
  if (Control* next = GetNextDlgTabItem(FocusedControl(), previous)) next->Window()->SetFocus();
}

void Dialog::applyInitialFocus() {
  if (m_window == nullptr || m_focusApplied) return;
  m_focusApplied = true;
  Control* target = m_initialFocus;
  if (target == nullptr || !target->Window()->IsShown() || !target->Window()->IsThisEnabled()) {
    target = GetNextDlgTabItem(nullptr, false);
  }
  if (target != nullptr) target->Window()->SetFocus();
}

void Dialog::onClose() { dispatchCommand(IDCANCEL, BN_CLICKED); }

void Dialog::onTimer(int id) { WindowProc(WM_TIMER, static_cast<WPARAM>(id), 0); }

void Dialog::onScroll(int id, int position, bool vertical) {
  WindowProc(vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), static_cast<LPARAM>(id));
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    dispatchCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
    return 0;
  }
  if (message == WM_TIMER) {
    auto it = m_timerHandlers.find(static_cast<UINT_PTR>(wParam));
    if (it != m_timerHandlers.end()) it->second();
    return 0;
  }
  auto it = m_messages.find(message);
  return it != m_messages.end() ? it->second(wParam, lParam) : 0;
}

Control* Dialog::GetDlgItem(int id) {
  for (auto& c : m_controls) {
    if (c->GetDlgCtrlID() == id) return c.get();
  }
  return nullptr;
}

void Dialog::SetDlgItemText(int id, std::u16string_view text) {
  if (Control* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::u16string Dialog::GetDlgItemText(int id) {
  Control* c = GetDlgItem(id);
  return c != nullptr ? c->GetWindowText() : u"";
}

std::vector<Control*> Dialog::Controls() {
  std::vector<Control*> out;
  for (auto& c : m_controls) out.push_back(c.get());
  return out;
}

void Dialog::SetWindowText(std::u16string_view title) {
  if (m_window != nullptr) m_window->SetTitle(ToWx(title));
}

std::u16string Dialog::GetWindowText() const { return m_window != nullptr ? FromWx(m_window->GetTitle()) : u""; }

void Dialog::ShowWindow(int command) {
  wxWindow* window = ClientWindow();
  if (window == nullptr) return;
  if (command == SW_HIDE) {
    window->Hide();
  } else {
    window->Show();
    if (m_page != nullptr) m_page->Raise();
    applyInitialFocus();
  }
}

BOOL Dialog::IsWindowVisible() const {
  wxWindow* window = ClientWindow();
  return window != nullptr && window->IsShown() ? TRUE : FALSE;
}

void Dialog::EnableWindow(BOOL enable) {
  if (wxWindow* window = ClientWindow()) window->Enable(enable != FALSE);
}

BOOL Dialog::IsWindowEnabled() const {
  wxWindow* window = ClientWindow();
  return window != nullptr && window->IsEnabled() ? TRUE : FALSE;
}

void Dialog::MoveWindow(int x, int y, int width, int height) {
  if (m_window != nullptr) m_window->SetSize(x, y, width, height);
}

Rect Dialog::GetWindowRect() const {
  if (m_window == nullptr) return {};
  wxRect r = m_window->GetScreenRect();
  return Rect{r.x, r.y, r.width, r.height};
}

Rect Dialog::GetClientRect() const {
  wxWindow* window = ClientWindow();
  if (window == nullptr) return {};
  wxSize s = window->GetClientSize();
  return Rect{0, 0, s.x, s.y};
}

void Dialog::CenterWindow() {
  if (m_window != nullptr) m_window->CentreOnScreen();
}

void Dialog::BringWindowToTop() {
  if (m_window != nullptr) m_window->Raise();
}

void Dialog::SetForegroundWindow() {
  if (m_window != nullptr) {
    m_window->Raise();
    m_window->SetFocus();
  }
}

void Dialog::Invalidate() {
  if (m_window != nullptr) m_window->Refresh();
}

void Dialog::SetTimer(UINT_PTR id, UINT milliseconds) {
  if (!HasWindow()) return;
  KillTimer(id);
  auto* timer = new wxTimer(ClientWindow(), static_cast<int>(id));
  m_timers[id] = timer;
  timer->Start(static_cast<int>(milliseconds));
}

void Dialog::KillTimer(UINT_PTR id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  it->second->Stop();
  delete it->second;
  m_timers.erase(it);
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

void Dialog::GetDisplayAreas(ScreenRect* display, ScreenRect* workArea) const {
  int index = m_window != nullptr ? wxDisplay::GetFromWindow(m_window) : wxNOT_FOUND;
  wxDisplay screen(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
  auto toRect = [](const wxRect& r) { return ScreenRect{r.x, r.y, r.x + r.width, r.y + r.height}; };
  if (display != nullptr) *display = toRect(screen.GetGeometry());
  if (workArea != nullptr) *workArea = toRect(screen.GetClientArea());
}

void Dialog::BeginWaitCursor() {
  ++m_waitCursors;
  wxBeginBusyCursor();
}

void Dialog::EndWaitCursor() {
  if (m_waitCursors == 0) return;
  --m_waitCursors;
  wxEndBusyCursor();
}

void Dialog::EnableToolTips(BOOL enable) { m_toolTips = enable != FALSE; }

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

wxWindow* Dialog::FromHwnd(HWND hwnd) {
  auto it = g_byHandle.find(hwnd);
  return it == g_byHandle.end() ? nullptr : it->second;
}

Dialog* Dialog::FromWindow(wxWindow* window) {
  for (wxWindow* w = window; w != nullptr; w = w->GetParent()) {
    if (auto* page = dynamic_cast<PagePanel*>(w)) return page->Owner();
    if (auto* frame = dynamic_cast<DialogFrame*>(w)) return frame->Owner();
  }
  return nullptr;
}

}  // namespace lockvane::mfc
