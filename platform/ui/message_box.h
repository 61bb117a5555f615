#pragma once
// Win32-shaped message box. The windowed programs install a presenter that
// shows a real dialog; until one is installed the text goes to the debug
// output and the box answers as if its default button was pressed. Tests
// install a presenter to read the text and script the answer.
#include <functional>
#include <string>

#include "platform/win32/types.h"

struct HWND__;
using HWND = HWND__*;

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, unsigned type);

namespace lockvane::ui {

struct MessageBoxRequest {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  unsigned type;
  // Told on the UI thread the moment a button answers the box, before the
  // box goes: whatever the person does next comes after it.
  std::function<void(int)> answered;
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// MessageBoxW for a whole request: through the installed presenter.
int PresentMessageBox(const MessageBoxRequest& request);

// Replaces the process-wide presenter and returns the previous one; an empty
// presenter restores the default.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace lockvane::ui
