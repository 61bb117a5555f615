#pragma once
// CDecryptProgressDlg (template 1510): decrypts one stored cloud-box file on
// a worker thread and shows how far it got. Cancel stops the worker and
// waits for it, so the destination is either whole or untouched.
#include <functional>
#include <memory>
#include <string>

#include "advtool/logic/cloud_decrypt.h"
#include "core/keys/secret_bytes.h"
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

class CDecryptProgressDlg : public lockvane::mainapp::DialogLogic {
 public:
  static constexpr int kStartTimer = 100;
  static constexpr int kCloseTimer = 101;

  // Work for the window's thread (by default the UI loop's queue).
  using Post = std::function<void(std::function<void()>)>;

  // `source` and `destination` as the page's fields hold them; the key is
  // copied and wiped when the dialog goes.
  CDecryptProgressDlg(const BYTE boxKey[32], std::u16string source, std::u16string destination, Post post = {});
  ~CDecryptProgressDlg() override;

  void OnCommand(int id) override;
  void OnTimer(int id) override;

  // Whether the worker reported, and what it came to.
  bool finished() const { return m_finished; }
  DecryptOutcome outcome() const { return m_outcome; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void updateProgress(int percent);
  void reportResult(DecryptOutcome outcome);
  void stopWorker();

  SecretBytes<32> m_key;
  std::u16string m_source;
  std::u16string m_destination;
  Post m_post;
  std::unique_ptr<CloudDecryptWorker> m_worker;
  bool m_finished = false;
  bool m_closing = false;
  DecryptOutcome m_outcome = DecryptOutcome::kFailed;
  // Work posted back by the worker reaches this object only while it lives.
  std::shared_ptr<CDecryptProgressDlg*> m_self;
};

}  // namespace lockvane::advtool
