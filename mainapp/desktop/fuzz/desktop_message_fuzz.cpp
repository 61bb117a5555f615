// What the desktop process sends to root: the desktop runs in another
// account, so any bytes must be refused or applied within the windows'
// rules, never crash root. Each input is a run of messages (a 2-byte length
// before each) read by a root side with a password dialog open.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mainapp/desktop/desktop_proxy.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/ui/message_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::mainapp;
  static const bool registered = [] {
    RegisterMainProgramStrings();
    lockvane::mfc::RegisterDialogTemplate(PasswordDialogTemplate());
    return true;
  }();
  (void)registered;
  DesktopProxy proxy([](const std::vector<std::uint8_t>&) { return true; });
  proxy.Hello(kDesktopProtocolVersion, true);
  CPasswordDlg dialog;
  unsigned session = 0;
  RemoteDialogControls::Hooks hooks;
  hooks.end = [&](int) { proxy.EndDialog(session); };
  hooks.messageBox = [](std::u16string_view, std::u16string_view, unsigned, bool) { return IDOK; };
  session = proxy.BeginDialog(dialog, 0, hooks);
  proxy.BeginBox(session, false, u"?", u"", MB_YESNO, [](int) {});
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    if (n > size - at) break;
    proxy.ReadMessage(std::vector<std::uint8_t>(data + at, data + at + n));
    at += n;
  }
  proxy.EndDialog(session);
  dialog.WipePassword();
  return 0;
}
