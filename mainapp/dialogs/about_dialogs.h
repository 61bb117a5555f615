#pragma once
// CAboutDlg (template 1500): the program's version, the unlocked key's
// serial and where its token came from, the maker's notices and a link to
// its web site. CGetLockvaneAppDlg (template 2820): the phone app for three
// platforms, each a title, a QR code of its store link and a button that
// opens the store page. Pages open in the console user's session through the
// user-session agent, never in a process of the program's own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mainapp/dialogs/dialog_logic.h"

namespace lockvane::mainapp {

// The maker's web site and the phone app's store pages.
extern const char16_t kMakerWebSite[];
extern const char16_t kMakerRightsLine[];
extern const char kAndroidMarketLink[];
extern const char16_t kAndroidStorePage[];
extern const char16_t kIPhoneStorePage[];
extern const char16_t kWindowsPhoneStorePage[];

// Opens a web page in the console user's session.
using OpenWebPage = std::function<void(const std::u16string& address)>;

class CAboutDlg : public DialogLogic {
 public:
  explicit CAboutDlg(OpenWebPage open);
  // Copies at most 63 characters of each serial.
  void SetAboutDialogKeyInfo(const char* deviceSerial, const char* recordSerial, int tokenSource);
  void OnCommand(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  OpenWebPage m_open;
  char m_deviceSerial[64] = {};
  char m_recordSerial[64] = {};
  int m_source = 0;
};

class CGetLockvaneAppDlg : public DialogLogic {
 public:
  explicit CGetLockvaneAppDlg(OpenWebPage open);
  void OnCommand(int id) override;
  void OnTimer(int id) override;

 protected:
  void OnInitDialog() override;

 private:
  void buildQrCode(int platform);
  OpenWebPage m_open;
};

}  // namespace lockvane::mainapp
