#pragma once
// The three tips beside the console window (templates 1900, 2100 and 2800):
// round-cornered pop-ups with a text, a picture and a box to hide them for
// good. Created once, hidden, shown and hidden many times. OK hides the tip
// and, with the box ticked, stores 0 in the tip's switch under the console
// user's hive, so the tip does not show again for that user.
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

enum class TipKind { Initial, TemporaryUnlock, Removable };

class CTipDlg : public DialogLogic {
 public:
  explicit CTipDlg(TipKind kind);
  TipKind kind() const { return m_kind; }
  // The switch's value name: "ShowInitialTip", "ShowTempUnlockTip", "ShowRemovableTip".
  const char16_t* SwitchName() const;

  void UpdateTexts();
  // Before each showing: the texts in the current language, the box clear.
  void PrepareToShow();
  // The screen's work area the tip is shown on.
  lockvane::mfc::ScreenRect WorkArea();
  int width() const { return m_width; }
  int height() const { return m_height; }

  void OnCommand(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  TipKind m_kind;
  int m_width = 0;
  int m_height = 0;
};

// Writes a tip's switch (REG_DWORD) under SOFTWARE\Quelmar\Lockvane4 of the
// console user's hive; failures are ignored.
void WriteTipSwitch(const char16_t* name, DWORD value);

}  // namespace lockvane::mainapp
