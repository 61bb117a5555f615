#pragma once
// The part of a dialog that decides: which control shows, what a click does,
// which text is set, what the dialog hands back. No window code: the view
// binds it to a DialogControls and forwards commands and timers to it.
#include <cstddef>
#include <string>
#include <vector>

#include "core/keys/secret_bytes.h"
#include "mainapp/dialogs/dialog_controls.h"
#include "platform/ui/message_box.h"
#include "platform/win32/types.h"

namespace lockvane::mainapp {

// The bring-to-front timer of dialogs that may open while the console window
// is hidden.
constexpr int kForegroundTimer = 100;

// The caption of the dialogs' own message boxes (the same in every language).
constexpr char16_t kMessageCaption[] = u"Message";

// A typed password: at most 32 bytes of ANSI (UTF-8) text and its NUL.
using PasswordBuffer = lockvane::SecretBytes<33>;

class DialogLogic {
 public:
  explicit DialogLogic(int templateId) : m_templateId(templateId) {}
  virtual ~DialogLogic() = default;
  DialogLogic(const DialogLogic&) = delete;
  DialogLogic& operator=(const DialogLogic&) = delete;

  int templateId() const { return m_templateId; }

  // The window exists and its controls hold the template's state. The
  // controls stay bound until OnDestroy.
  void InitDialog(DialogControls& controls);
  // A button or link was clicked, or Enter (IDOK) or Esc and the close box
  // (IDCANCEL) were pressed.
  virtual void OnCommand(int id) = 0;
  // The commands whose handling reads the dialog's password edits: a
  // password typed in a window drawn elsewhere comes only with these.
  virtual std::vector<int> PasswordCommands() const { return {IDOK}; }
  virtual void OnTimer(int /*id*/) {}
  // The selection of a list or combo box changed (LBN_/CBN_SELCHANGE).
  virtual void OnSelectionChange(int /*id*/) {}
  // A tree's item is about to expand, or became the selected one.
  virtual void OnTreeExpanding(int /*id*/, TreeItem /*item*/) {}
  virtual void OnTreeSelChanged(int /*id*/, TreeItem /*item*/) {}
  // The mouse moved over the window.
  virtual void OnMouseMove() {}
  // The user changed an edit's text (EN_CHANGE).
  virtual void OnEditChange(int /*id*/) {}
  // A row of a list was double-clicked (LBN_DBLCLK).
  virtual void OnDoubleClick(int /*id*/) {}
  // A slider moved (WM_HSCROLL, WM_VSCROLL); its GetPos tells where.
  virtual void OnScroll(int /*id*/) {}
  // A key (VK_RETURN, VK_ESCAPE...) before the window's own handling; true
  // when the dialog takes it, and then the window does nothing with it.
  virtual bool OnKey(int /*virtualKey*/) { return false; }
  // The window is going; the controls are not used afterwards.
  void Destroy();
  // Between the window's set-up and its end: only then may events reach it.
  bool bound() const { return m_controls != nullptr; }

 protected:
  virtual void OnInitDialog() = 0;
  virtual void OnDestroy() {}

  DialogControls& controls() { return *m_controls; }

  // Texts in the current language (g_language).
  static std::u16string Text(int base);
  // The text of `base` used as a printf format (%d, %s as const char16_t*, %c).
  static std::u16string FormatText(int base, ...);

  // Reads an edit that holds a password: its first 32 bytes of UTF-8, cut
  // before a character that would not fit whole. `out` is zeroed first.
  // Returns the bytes read.
  std::size_t ReadPassword(int editId, PasswordBuffer& out);
  // Reads an edit as UTF-16, at most `units` - 1 units, into a zeroed field.
  std::size_t ReadField(int editId, char16_t* out, std::size_t units);

  // Standard bring-to-front timer: kill it, and raise the window when it is
  // visible. True when it was that timer.
  bool BringToFrontOnTimer(int id);

 private:
  int m_templateId;
  DialogControls* m_controls = nullptr;
};

// The UTF-8 form of a UTF-16 text in at most `maxBytes` bytes and a NUL,
// whole characters only (a lone surrogate becomes U+FFFD). Returns the bytes.
std::size_t Utf16ToBoundedUtf8(const char16_t* text, char* out, std::size_t maxBytes);

}  // namespace lockvane::mainapp
