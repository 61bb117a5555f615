/*
 * Implements MessageBoxW by packing its arguments into a request and handing it to a process-wide
 * presenter. With none installed, the caption and text are traced as UTF-8 and the answer is the
 * type's default button.
 */
#include "platform/ui/message_box.h"

#include <mutex>
#include <string>

#include "platform/text/utf16.h"
#include "platform/trace/debug_output.h"

namespace lockvane::ui {
namespace {

std::mutex g_lock;
MessageBoxPresenter g_presenter;

int defaultAnswer(unsigned type) {
  bool second = (type & MB_DEFBUTTON2) != 0;
  // The low nibble picks the button set, and MB_DEFBUTTON2 picks the second button; so 0x103
  // (Yes/No/Cancel) answers IDNO.
  switch (type & 0xF) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    case MB_CANCELTRYCONTINUE: return second ? IDTRYAGAIN : IDCANCEL;
    default: return IDOK;
  }
}

}  // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> guard(g_lock);
  MessageBoxPresenter old = std::move(g_presenter);
  g_presenter = std::move(presenter);
  return old;
}

int PresentMessageBox(const MessageBoxRequest& request) {
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    presenter = g_presenter;
  }
  if (presenter) return presenter(request);
  std::string line = "MessageBox [" + text::Utf16ToUtf8(request.caption) + "] " + text::Utf16ToUtf8(request.text);
  OutputDebugStringA(line.c_str());
  return defaultAnswer(request.type);
}

}  // namespace lockvane::ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, unsigned type) {
  using namespace lockvane;
  // A null text or caption becomes empty, and no answered callback is set.
  return ui::PresentMessageBox(
      ui::MessageBoxRequest{owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"", type, {}});
}
