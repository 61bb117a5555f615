#pragma once
// Message boxes of the shell. Like a dialog session, a box asked on another
// thread shows on the main thread and blocks the asker; on the main thread it
// is a nested modal loop. Texts arrive already loaded in the current language.
#include <string>

#include "platform/ui/message_box.h"

namespace lockvane::shell {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // MessageBoxW: ownedByMain false for the boxes the Win32 program showed
  // without owner. The Win32 result (IDOK, IDYES, IDRETRY...).
  virtual int MessageBox(bool ownedByMain, const std::u16string& text, const std::u16string& caption,
                         unsigned type) = 0;
};

}  // namespace lockvane::shell
