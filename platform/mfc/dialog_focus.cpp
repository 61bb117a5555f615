// Keys and focus: Enter, Esc and Tab as a dialog takes them, the Tab walk
// through the template's tab stops (pages included) and the first focus.
#include <wx/button.h>
#include <wx/textctrl.h>

#include "platform/mfc/dialog.h"

namespace lockvane::mfc {

// Tab, Esc and Enter become dialog actions only when PreTranslateKey has passed on the key, and
// handled tells the frame whether to stop the event. Enter in a multi-line edit stays with the
// edit.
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
  // Otherwise Enter presses the template's DefButton (the last one listed if there are several) or
  // IDOK when there is none. A disabled DefButton swallows the key and sends no command.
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

// Lists the controls in Tab order. The controls of each visible page follow the control whose id
// is that page's m_pageAfter, and pages with m_pageAfter 0 come last.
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
  // Climbs from the focused window through its parents, so focus inside a control's child window
  // still maps to that control.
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
    // Wraps around in both directions: with 5 controls, stepping back one from index 0 gives
    // ((0-1)%5+5)%5 = 4. Only shown, enabled tab stops are returned, and nullptr when none
    // qualify.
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
  // Runs once per window; if m_initialFocus is missing, hidden or disabled, the focus goes to the
  // first tab stop.
  if (m_window == nullptr || m_focusApplied) return;
  m_focusApplied = true;
  Control* target = m_initialFocus;
  if (target == nullptr || !target->Window()->IsShown() || !target->Window()->IsThisEnabled()) {
    target = GetNextDlgTabItem(nullptr, false);
  }
  if (target != nullptr) target->Window()->SetFocus();
}

}  // namespace lockvane::mfc
