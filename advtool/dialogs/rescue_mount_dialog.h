#pragma once
// CRescueMountDlg (template 1200): opens a local box from a key backup file
// and its password through the advanced service, locks it again, and
// decrypts single cloud files with the same backup.
#include <functional>
#include <string>

#include "advtool/logic/rescue_mount.h"
#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::advtool {

class CRescueMountDlg : public lockvane::mainapp::DialogLogic {
 public:
  explicit CRescueMountDlg(std::u16string defaultFolder);

  // The file dialogs the view supplies: (kind, folder) -> chosen path or
  // empty. Kinds: 0 open backup, 1 open encrypted file, 2 save destination.
  void SetFileChooser(std::function<std::u16string(int kind, const std::u16string& folder)> chooser) {
    m_chooser = std::move(chooser);
  }
  // Runs a dialog of the page (the decryption's progress window) modally
  // over it and returns the result it ended with.
  void SetDialogRunner(std::function<int(lockvane::mainapp::DialogLogic&)> run) { m_run = std::move(run); }

  // Opens an opened box's drive ("X:\\") in the console user's file manager.
  void SetDriveOpener(std::function<void(const std::u16string& root)> open) { m_openDrive = std::move(open); }

  void OnCommand(int id) override;
  // Open and Decrypt read the password; OK (Enter) only loads a typed path.
  std::vector<int> PasswordCommands() const override;
  // The main window asks again when a volume arrives or leaves.
  int ScanBoxes();
  void LoadBackup(const std::u16string& path);
  // The tool ends by a signal: the boxes this page opened are locked.
  int LockOpened() { return m_rescue.LockOpened(); }

 protected:
  void OnInitDialog() override;

 private:
  bool getKey(BYTE key[32]);
  // The loaded backup's path, hint and date line.
  void showBackup();
  void showList();
  bool unmountSelected();
  int message(int base, unsigned type);

  std::u16string m_defaultFolder;
  RescueMount m_rescue;
  std::function<std::u16string(int, const std::u16string&)> m_chooser;
  std::function<int(lockvane::mainapp::DialogLogic&)> m_run;
  std::function<void(const std::u16string&)> m_openDrive;
};

}  // namespace lockvane::advtool
