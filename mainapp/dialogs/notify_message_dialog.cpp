/*
 * Runs the pop-up's message queue. AddMessage appends a text, shows the newest one and starts or
 * restarts the 8 s hide timer. The fade-in, fade-out and hide timers drive m_fade through OnTimer.
 * Paging moves m_current between entries. close empties the queue, stops every timer and hides the
 * window, which is also how a finished fade-out ends.
 */
#include "mainapp/dialogs/notify_message_dialog.h"

#include "core/system/wide_format.h"
#include "mainapp/dialogs/templates/notify_message_dialog.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

CNotifyMessageDlg::CNotifyMessageDlg()
    : DialogLogic(IDD_NOTIFY_MESSAGE), m_fade([this](int alpha) {
        // Alpha changes reach the window only while the logic is bound to one, so fade steps taken
        // without a window do nothing.
        if (bound()) controls().SetWindowAlpha(alpha);
      }) {}

void CNotifyMessageDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetRoundedWindow(kNotifyCornerEllipse, kNotifyBackground);
  c.SetIcons(IDC_NOTIFY_CLOSE, 0, IDI_NOTIFY_CLOSE, 0, IconAlignment::Left);
  c.SetIcons(IDC_NOTIFY_PREVIOUS, 0, IDI_NOTIFY_PREVIOUS, 0, IconAlignment::Left);
  c.SetIcons(IDC_NOTIFY_NEXT, 0, IDI_NOTIFY_NEXT, 0, IconAlignment::Left);
  // Icons over the pop-up's own colour, without a face or a frame.
  for (int id : {IDC_NOTIFY_CLOSE, IDC_NOTIFY_PREVIOUS, IDC_NOTIFY_NEXT}) {
    c.SetButtonLook(id, ButtonLook{.border = false, .transparent = true});
    c.SetText(id, u"");
  }
}

void CNotifyMessageDlg::OnDestroy() {
  DialogControls& c = controls();
  for (int id : {kFadeInTimer, kFadeOutTimer, kHideTimer}) c.KillTimer(id);
  m_queue.clear();
}

void CNotifyMessageDlg::AddMessage(const std::u16string& text) {
  if (!bound()) return;
  DialogControls& c = controls();
  // A visible pop-up is made opaque again and its fade-out is stopped. A hidden one is placed
  // beside the taskbar at alpha 0 and fades in with 10 ms ticks.
  if (c.IsWindowVisible()) {
    m_fade.MakeOpaque();
    c.KillTimer(kHideTimer);
    c.KillTimer(kFadeOutTimer);
  } else {
    c.MoveBesideTaskbar();
    m_fade.SetStep(0);
    m_fade.SetAlpha(0);
    c.ShowDialogWindow(true);
    c.SetTimer(kFadeInTimer, 10);
  }
  c.SetTimer(kHideTimer, 8000);
  m_queue.push_back(text);
  // The new text is always the last entry, so Next is hidden; a third message reads (3/3).
  m_current = static_cast<int>(m_queue.size()) - 1;
  c.SetText(IDC_NOTIFY_TEXT, m_queue[m_current]);
  c.Show(IDC_NOTIFY_NEXT, false);
  const bool paging = m_queue.size() > 1;
  c.Show(IDC_NOTIFY_PAGE, paging);
  c.Show(IDC_NOTIFY_PREVIOUS, paging);
  if (paging) {
    c.SetText(IDC_NOTIFY_PAGE, lockvane::core::FormatU16(u"(%d/%d)", m_current + 1, static_cast<int>(m_queue.size())));
  }
}

void CNotifyMessageDlg::showPage() {
  DialogControls& c = controls();
  const int n = static_cast<int>(m_queue.size());
  c.SetText(IDC_NOTIFY_TEXT, m_queue[m_current]);
  c.Show(IDC_NOTIFY_PREVIOUS, true);
  c.Show(IDC_NOTIFY_NEXT, true);
  // Both arrows are shown first, then the one at an end is hidden: with five entries and m_current
  // 0 only Next shows, and with m_current 4 only Previous shows.
  if (m_current == 0) {
    c.Show(IDC_NOTIFY_PREVIOUS, false);
  } else if (m_current == n - 1) {
    c.Show(IDC_NOTIFY_NEXT, false);
  }
  c.SetText(IDC_NOTIFY_PAGE, lockvane::core::FormatU16(u"(%d/%d)", m_current + 1, n));
}

void CNotifyMessageDlg::OnCommand(int id) {
  if (id == IDC_NOTIFY_CLOSE || id == IDCANCEL) {
    close();
  } else if (id == IDC_NOTIFY_PREVIOUS || id == IDC_NOTIFY_NEXT) {
    if (m_queue.empty()) return;
    if (id == IDC_NOTIFY_PREVIOUS && m_current > 0) --m_current;
    if (id == IDC_NOTIFY_NEXT && m_current < static_cast<int>(m_queue.size()) - 1) ++m_current;
    showPage();
  }
}

void CNotifyMessageDlg::OnTimer(int id) {
  DialogControls& c = controls();
  if (id == kFadeInTimer) {
    if (!m_fade.TickIn()) c.KillTimer(kFadeInTimer);
  } else if (id == kFadeOutTimer) {
    if (!m_fade.TickOut()) close();
  } else if (id == kHideTimer) {
    c.KillTimer(kHideTimer);
    // Hiding starts the fade-out at step 100, ticking every 20 ms until TickOut returns false and
    // close runs.
    m_fade.SetStep(100);
    c.SetTimer(kFadeOutTimer, 20);
  }
}

void CNotifyMessageDlg::OnMouseMove() {
  if (!bound() || !controls().IsWindowVisible()) return;
  DialogControls& c = controls();
  // Any mouse movement over the visible pop-up restarts the full 8 s before hiding.
  m_fade.MakeOpaque();
  c.KillTimer(kHideTimer);
  c.KillTimer(kFadeOutTimer);
  c.SetTimer(kHideTimer, 8000);
}

void CNotifyMessageDlg::close() {
  DialogControls& c = controls();
  c.SetText(IDC_NOTIFY_TEXT, u"");
  c.SetText(IDC_NOTIFY_PAGE, u"");
  m_current = 0;
  m_queue.clear();
  for (int id : {kFadeInTimer, kFadeOutTimer, kHideTimer}) c.KillTimer(id);
  m_fade.SetAlpha(0);
  c.ShowDialogWindow(false);
}

}  // namespace lockvane::mainapp
