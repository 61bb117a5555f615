// What the desktop process sends to root: the desktop runs in another
// account, so any bytes must be refused or applied within the windows'
// rules, never crash root. Each input is a run of messages (a 2-byte length
// before each) read by a root side with a password dialog (session 1), a
// box (2), the options window with its pages (3; pages 4 and 5), the folder
// browser (6) and the relock slider (7) open.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mainapp/desktop/desktop_proxy.h"
#include "core/state/console_command.h"
#include "mainapp/dialogs/config_dialog.h"
#include "mainapp/dialogs/folder_browser_dialog.h"
#include "mainapp/dialogs/password_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/templates/password_dialog.h"
#include "mainapp/strings/main_program_strings.h"
#include "platform/ui/message_box.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::mainapp;
  static const bool registered = [] {
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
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

  ConfigServices config;
  config.save = [](const PcSettings*) { return 1u; };
  CConfigDlg options(config);
  options.SetAdvancedAllowed(true);
  FolderBrowserServices folders;
  folders.userFolders = [](std::u16string* desk, std::u16string* documents) {
    *desk = u"/home/u/Desktop";
    *documents = u"/home/u/Documents";
    return true;
  };
  folders.drives = [] { return std::vector<std::pair<char, unsigned>>{{'C', 3}}; };
  folders.subfolders = [](const std::u16string& folder, std::vector<std::u16string>* names) {
    if (folder.size() < 40) *names = {u"a", u"b"};
    return true;
  };
  folders.exists = [](const std::u16string&) { return false; };
  CFolderBrowserDlg browser(folders);
  CSetTimeoutDlg relock;
  std::vector<unsigned> more;
  for (DialogLogic* logic : std::initializer_list<DialogLogic*>{&options, &browser, &relock}) {
    RemoteDialogControls::Hooks h;
    const unsigned at = proxy.NextSession();
    h.end = [&proxy, at](int) { proxy.EndDialog(at); };
    h.messageBox = hooks.messageBox;
    more.push_back(proxy.BeginDialog(*logic, 0, h));
  }
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::size_t n = data[at] | data[at + 1] << 8;
    at += 2;
    if (n > size - at) break;
    proxy.ReadMessage(std::vector<std::uint8_t>(data + at, data + at + n));
    at += n;
  }
  for (unsigned at : more) proxy.EndDialog(at);
  proxy.EndDialog(session);
  dialog.WipePassword();
  return 0;
}
