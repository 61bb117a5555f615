#pragma once
// CNotifyMessageDlg (template 2300): the pop-up beside the taskbar that says
// what a safety-box operation did. Texts queue up; the newest shows and the
// user pages through the others. It fades in, stays opaque while messages
// come or the mouse moves over it, and fades away 8 s after the last of
// those, which empties the queue.
#include <string>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"
#include "platform/mfc/popup_window.h"

namespace lockvane::mainapp {

class CNotifyMessageDlg : public DialogLogic {
 public:
  static constexpr int kFadeInTimer = 100;   // every 10 ms
  static constexpr int kFadeOutTimer = 101;  // every 20 ms
  static constexpr int kHideTimer = 102;     // 8000 ms

  CNotifyMessageDlg();

  // Queues the text and shows it (the only entry besides creation).
  void AddMessage(const std::u16string& text);

  void OnCommand(int id) override;
  void OnTimer(int id) override;
  void OnMouseMove() override;

  const std::vector<std::u16string>& queue() const { return m_queue; }
  int current() const { return m_current; }
  int step() const { return m_fade.step(); }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void close();
  void showPage();

  int m_current = 0;
  mfc::WindowFade m_fade;
  std::vector<std::u16string> m_queue;
};

}  // namespace lockvane::mainapp
