#pragma once
// The shell's message boxes (Prompter) as real message boxes: owned by the
// console window when asked so, which is disabled while the box is up.
#include "mainapp/shell/prompter.h"
#include "platform/window/message_window.h"

namespace lockvane::mainapp {

class MessageBoxPrompter final : public shell::Prompter {
 public:
  explicit MessageBoxPrompter(HWND mainWindow) : m_main(mainWindow) {}
  int MessageBox(bool ownedByMain, const std::u16string& text, const std::u16string& caption,
                 unsigned type) override {
    return MessageBoxW(ownedByMain ? m_main : nullptr, text.c_str(), caption.c_str(), type);
  }

 private:
  HWND m_main;
};

}  // namespace lockvane::mainapp
