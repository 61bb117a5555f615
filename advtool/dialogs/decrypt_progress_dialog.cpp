/*
 * Runs a cloud-file decryption behind a progress window. A start timer launches a
 * CloudDecryptWorker under the screen user's account. The worker's progress and outcome callbacks
 * are posted back through m_post and reach the window only while the shared self pointer lives. A
 * result shows a message box, then a close timer ends the window with IDOK. Cancel, OnDestroy and
 * the destructor stop and join the worker and wipe the key first.
 */
#include "advtool/dialogs/decrypt_progress_dialog.h"

#include <cstring>

#include "advtool/dialogs/templates/decrypt_progress_dialog.h"
#include "advtool/logic/tool_paths.h"
#include "advtool/strings/advtool_strings.h"
#include "core/system/volume_services.h"
#include "core/system/wide_format.h"
#include "platform/mfc/ui_loop.h"
#include "platform/ui/message_box.h"

namespace lockvane::advtool {

// m_self is the shared handle that the worker's callbacks hold weakly, so resetting it in the
// destructor turns late callbacks into no-ops.
CDecryptProgressDlg::CDecryptProgressDlg(const BYTE boxKey[32], std::u16string source, std::u16string destination,
                                         Post post)
    : DialogLogic(IDD_DECRYPT_PROGRESS),
      m_source(std::move(source)),
      m_destination(std::move(destination)),
      m_post(std::move(post)),
      m_self(std::make_shared<CDecryptProgressDlg*>(this)) {
  std::memcpy(m_key.data(), boxKey, 32);
  // With no post function given, work goes to the UI loop, and it is dropped when no loop is set.
  if (!m_post) {
    m_post = [](std::function<void()> work) {
      if (mfc::UiLoop* loop = mfc::GetUiLoop()) loop->Post(std::move(work));
    };
  }
}

CDecryptProgressDlg::~CDecryptProgressDlg() {
  stopWorker();
  m_self.reset();
}

void CDecryptProgressDlg::OnInitDialog() {
  auto& c = controls();
  c.SetCaption(ToolText(2059));
  c.SetText(IDC_DP_PERCENT, core::FormatU16(ToolText(2060).c_str(), 0));
  c.SetRange(IDC_DP_PROGRESS, 0, 100);
  c.SetPos(IDC_DP_PROGRESS, 0);
  // The worker starts from this timer, once the window is up, rather than inside OnInitDialog.
  c.SetTimer(kStartTimer, 300);
}

void CDecryptProgressDlg::OnDestroy() { stopWorker(); }

void CDecryptProgressDlg::stopWorker() {
  if (m_worker) m_worker->cancelAndWait();
  m_worker.reset();
  m_key.wipe();
}

void CDecryptProgressDlg::OnTimer(int id) {
  auto& c = controls();
  if (id == kStartTimer) {
    c.KillTimer(kStartTimer);
    // A start timer that fires again never starts a second worker.
    if (m_worker) return;
    std::string source;
    std::string destination;
    if (!core::ToHostPath(m_source, &source) || !core::ToHostPath(m_destination, &destination)) {
      reportResult(DecryptOutcome::kFailed);
      return;
    }
    // Both files came from the windows: the person's rights for both.
    asuser::Account account;
    if (!ScreenAccount(&account)) {
      reportResult(DecryptOutcome::kFailed);
      return;
    }
    m_worker = std::make_unique<CloudDecryptWorker>(source, destination, m_key.data(), account);
    m_key.wipe();  // the worker holds its own copy
    std::weak_ptr<CDecryptProgressDlg*> self = m_self;
    Post post = m_post;
    m_worker->start(
        [self, post](int percent) {
          post([self, percent] {
            if (auto alive = self.lock()) (*alive)->updateProgress(percent);
          });
        },
        [self, post](DecryptOutcome outcome) {
          post([self, outcome] {
            if (auto alive = self.lock()) (*alive)->reportResult(outcome);
          });
        });
  } else if (id == kCloseTimer) {
    c.KillTimer(kCloseTimer);
    c.EndDialog(IDOK);
  }
}

void CDecryptProgressDlg::updateProgress(int percent) {
  if (!bound()) return;
  auto& c = controls();
  // Progress only moves forward: a report at or below the bar's position, such as 40 after 55, is
  // ignored, and values above 100 are clamped to 100.
  if (c.GetPos(IDC_DP_PROGRESS) >= percent) return;
  if (percent > 100) percent = 100;
  c.SetText(IDC_DP_PERCENT, core::FormatU16(ToolText(2060).c_str(), percent));
  c.SetPos(IDC_DP_PROGRESS, percent);
}

void CDecryptProgressDlg::reportResult(DecryptOutcome outcome) {
  // m_finished shows a result only once, and m_closing drops a result that arrives after Cancel.
  if (!bound() || m_finished || m_closing) return;
  // A cancelled decryption was the user's choice: the window is already going.
  if (outcome == DecryptOutcome::kCancelled) return;
  m_finished = true;
  m_outcome = outcome;
  if (m_worker) m_worker->cancelAndWait();  // it has ended: this only joins it
  auto& c = controls();
  if (outcome == DecryptOutcome::kDone)
    c.MessageBox(ToolText(2062), u"", MB_ICONINFORMATION, true);
  else
    c.MessageBox(ToolText(2063), u"", MB_ICONERROR, true);
  // The close timer then ends the window with IDOK.
  c.SetTimer(kCloseTimer, 500);
}

void CDecryptProgressDlg::OnCommand(int id) {
  if (id != IDCANCEL) return;  // Enter closes nothing
  // The worker uses the key, the paths and the files until it ends: stop it
  // and wait before the window goes.
  m_closing = true;
  stopWorker();
  controls().EndDialog(IDCANCEL);
}

}  // namespace lockvane::advtool
