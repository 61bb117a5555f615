// A dialog's life (modal, modeless, as a page; its end and its window's
// end) and its message map (commands, notifications, timers, messages).
// The rest reads by concern: dialog_frame.cpp (the wx windows and their
// events), dialog_build.cpp (controls from the template), dialog_focus.cpp
// (keys, Tab and focus), dialog_window.cpp (the window's own calls),
// dialog_drawing.cpp (background, shape, icon), dialog_texts.cpp (the
// language), control.cpp and control_tree.cpp (the control wrappers).
#include "platform/mfc/dialog.h"

#include <wx/app.h>
#include <wx/timer.h>

#include "platform/mfc/dialog_frame.h"
#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {

// A function-local static exists from its first use, whatever the order of static initialisation.
// It maps each message-window handle to its wx window: the panel for a page.
std::map<HWND, wxWindow*>& DialogHandles() {
  static std::map<HWND, wxWindow*> handles;
  return handles;
}

Dialog::Dialog(int templateId, Dialog* parent) : m_templateId(templateId), m_parent(parent) {
  // Making the session up front lets an EndDialog that comes before DoModal reach the session that
  // DoModal then runs.
  if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
}

Dialog::~Dialog() {
  if (HasWindow()) destroyWindowNow();
}

const DialogTemplate* Dialog::Template() const { return FindDialogTemplate(m_templateId); }

std::shared_ptr<ModalSession> Dialog::session() {
  // DoModal and EndDialog may run on any thread, so the session pointer is read and replaced under
  // this lock.
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (!m_session) {
    if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
  }
  return m_session;
}

// The key is (id, code), so a later mapping for the same pair replaces an earlier one. MapCommand
// is MapNotify with BN_CLICKED.
void Dialog::MapCommand(int id, std::function<void()> handler) { m_commands[{id, BN_CLICKED}] = std::move(handler); }
void Dialog::MapNotify(int id, int code, std::function<void()> handler) { m_commands[{id, code}] = std::move(handler); }
void Dialog::MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  m_messages[message] = std::move(handler);
}
void Dialog::MapTimer(UINT_PTR id, std::function<void()> handler) { m_timerHandlers[id] = std::move(handler); }
void Dialog::SetControlFactory(int id, ControlFactory factory) { m_factories[id] = std::move(factory); }

BOOL Dialog::Create(Dialog* parent) {
  if (!makeWindow(parent)) return FALSE;
  m_modal = false;
  OnInitDialog();
  return TRUE;
}

BOOL Dialog::CreatePage(Dialog& host, const Rect& at, int afterId) {
  // A second call with the same host succeeds without building again; a call with another host
  // fails.
  if (HasWindow()) return m_host == &host ? TRUE : FALSE;
  m_pageAfter = afterId;
  UiLoop* loop = GetUiLoop();
  wxWindow* container = host.ClientWindow();
  // Up to this check only m_pageAfter has changed, so a failed call leaves the page without a
  // window.
  if (Template() == nullptr || container == nullptr || loop == nullptr || !loop->IsUiThread()) return FALSE;
  auto* panel = new PagePanel(this, container, at);
  panel->Hide();
  m_page = panel;
  m_host = &host;
  m_parent = &host;
  // Listing the page in its host lets the host's destroyWindowNow take the page down first.
  host.m_pages.push_back(this);
  buildControls(panel);
  // Messages sent or posted to the page's handle reach WindowProc, and so the message map.
  m_hwnd = CreateUiMessageWindow(*loop, [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
  });
  DialogHandles()[m_hwnd] = panel;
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
    // OnInitDialog may already have destroyed the window, for example by ending the dialog. The
    // open then fails.
    if (m_window == nullptr) return false;
    // The parent stays disabled while the modal run lasts. The close hook enables it again before
    // the window goes.
    if (m_parent != nullptr && m_parent->m_window != nullptr) m_parent->m_window->Disable();
    if (m_window->GetParent() == nullptr) m_window->CentreOnScreen();
    else m_window->CentreOnParent();
    m_window->Show();
    m_window->Raise();
    // Runs after Show, because focus set while the window was hidden is applied only once it
    // shows.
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
  // The session is replaced only if nothing else has replaced it during the run. The lock keeps
  // this apart from a concurrent session().
  if (m_session == current) {
    if (UiLoop* loop = GetUiLoop()) m_session = ModalSession::Make(*loop);
  }
  return result;
}

void Dialog::EndDialog(int result) {
  auto current = session();
  UiLoop* loop = GetUiLoop();
  bool onUi = loop != nullptr && loop->IsUiThread();
  // Only a modeless dialog on the UI thread that has a window hides here. Every other case hands
  // the result to the session, which also keeps a result that arrives before DoModal.
  if (onUi && m_window != nullptr && !m_modal) {
    m_window->Hide();  // a modeless dialog only hides
    return;
  }
  if (current) current->End(result);
}

void Dialog::DestroyWindow() { destroyWindowNow(); }

void Dialog::destroyWindowNow() {
  if (!HasWindow()) return;
  // Runs first, while the controls still exist.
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
    DialogHandles().erase(m_hwnd);
    window::CloseMessageWindow(m_hwnd);
  }
  m_hwnd = nullptr;
  // A page's window is a child panel rather than a frame. It is unlinked from its host and freed
  // later, and the frame path below is skipped.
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
  // Dropping the stretched background keeps the old window's size from being reused.
  m_backgroundCache = wxBitmap();
}

void Dialog::dispatchCommand(int id, int code) {
  // A mapped entry wins. Without one, a click on IDOK or IDCANCEL falls back to OnOK or OnCancel,
  // which end the dialog with that id.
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
  // Saving and restoring the outer item keeps NotifyItem right for a notification raised inside
  // another's handler. Outside any notification it stays 0.
  const std::uintptr_t outer = m_notifyItem;
  m_notifyItem = item;
  dispatchCommand(id, code);
  m_notifyItem = outer;
}

// Closing the window counts as clicking Cancel, so a mapped IDCANCEL handler or OnCancel runs.
void Dialog::onClose() { dispatchCommand(IDCANCEL, BN_CLICKED); }

// Timers pass through WindowProc, so an override sees WM_TIMER before the map does.
void Dialog::onTimer(int id) { WindowProc(WM_TIMER, static_cast<WPARAM>(id), 0); }

void Dialog::onScroll(int id, int position, bool vertical) {
  // The position goes in the high word of wParam and SB_THUMBPOSITION in the low word. lParam
  // carries the control id rather than a window.
  WindowProc(vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position), static_cast<LPARAM>(id));
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // The low 16 bits are the id and the high 16 the code: wParam 0x00030064 gives id 100 and code
    // 3.
    dispatchCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
    return 0;
  }
  if (message == WM_TIMER) {
    auto it = m_timerHandlers.find(static_cast<UINT_PTR>(wParam));
    if (it != m_timerHandlers.end()) it->second();
    return 0;
  }
  auto it = m_messages.find(message);
  // Messages that nothing maps return 0.
  return it != m_messages.end() ? it->second(wParam, lParam) : 0;
}

Control* Dialog::GetDlgItem(int id) {
  // Searches only this dialog's own controls, in template order. A page's controls sit in the
  // page's object.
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

void Dialog::SetTimer(UINT_PTR id, UINT milliseconds) {
  if (!HasWindow()) return;
  // Setting an id again replaces its running timer. The timer's event goes to the client window
  // with the id as its event id.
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

wxWindow* Dialog::FromHwnd(HWND hwnd) {
  auto it = DialogHandles().find(hwnd);
  return it == DialogHandles().end() ? nullptr : it->second;
}

Dialog* Dialog::FromWindow(wxWindow* window) {
  // Walks up to the nearest page or frame, so a control inside a page resolves to the page's
  // dialog, not the host's.
  for (wxWindow* w = window; w != nullptr; w = w->GetParent()) {
    if (auto* page = dynamic_cast<PagePanel*>(w)) return page->Owner();
    if (auto* frame = dynamic_cast<DialogFrame*>(w)) return frame->Owner();
  }
  return nullptr;
}

}  // namespace lockvane::mfc
