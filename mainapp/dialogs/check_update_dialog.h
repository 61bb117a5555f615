#pragma once
// CCheckUpdateDlg (template 2200): the window that fades in beside the
// taskbar, checks the maker's server for a newer version on a thread of its
// own and offers the setup or update file for download. It fades away 5 s
// after a final message, or at once on its close button.
//
// The server's answers are outside input: its file names are plain names
// saved only into the folder the console user chose, with that user's
// rights; only http and https addresses are followed; the version file is
// read from a private temporary file that goes on every path.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mainapp/dialogs/dialog_logic.h"
#include "platform/mfc/popup_window.h"

namespace lockvane::mainapp {

// The version file's eight values, in the order read.
enum VersionKey { kMajorVersion, kMinorVersion, kBuildVersion, kDownloadPath, kEntry, kSetupFile, kUpdateVersion,
                  kUpdateFile, kVersionKeyCount };
using VersionValues = std::array<std::string, kVersionKeyCount>;

// The section "Brantel" of an INI text: the eight keys, each value at most
// 259 bytes; nothing when one is missing or empty.
std::optional<VersionValues> ReadVersionFile(const std::string& text);

// 0 no update, 1 a new setup, 2 an update file, from the installed setup
// version (none: 0) and the server's values.
int UpdateMode(const std::optional<std::string>& installed, const VersionValues& server);

// A server's file name that may be saved: a plain name, no separators, no
// "." or "..", no control characters, at most 255 bytes.
bool IsPlainFileName(const std::string& name);
// An address the download may follow: http:// or https://.
bool IsWebAddress(const std::string& url);

struct UpdateServices {
  // The installed setup version (the uninstall entry's); false when none.
  std::function<bool(std::string*)> installedVersion;
  // The version file's fixed address.
  std::string versionFileUrl;
  // Downloads `url` into the file `path` (mode bits given), failing as soon
  // as the body would pass `maxBytes` (0: no limit); the progress in whole
  // percent may be reported on the calling thread.
  std::function<bool(const std::string& url, const std::string& path, unsigned mode, std::uint64_t maxBytes,
                     const std::function<void(int)>& progress)>
      download;
  // A private folder (only the program may enter it) for temporary files;
  // empty on failure.
  std::function<std::string()> makePrivateFolder;
  // Saves a file of the program's as `name` in the chosen folder with the
  // console user's rights.
  std::function<bool(const std::string& file, const std::u16string& folder, const std::string& name)> saveAsUser;
  // The folder browser (title, prompt): false when cancelled.
  std::function<bool(const std::u16string&, const std::u16string&, std::u16string*)> chooseFolder;
  // Runs work on a thread of its own, and work on the window's thread.
  std::function<void(std::function<void()>)> startThread;
  std::function<void(std::function<void()>)> post;

  static UpdateServices Defaults();
};

class CCheckUpdateDlg : public DialogLogic {
 public:
  static constexpr int kFadeInTimer = 100;
  static constexpr int kFadeOutTimer = 101;
  static constexpr int kHideTimer = 102;

  explicit CCheckUpdateDlg(UpdateServices services = UpdateServices::Defaults());
  ~CCheckUpdateDlg() override;

  void PlaceNearTaskbar();
  void StartCheck();

  void OnCommand(int id) override;
  void OnTimer(int id) override;

  int mode() const { return m_mode; }
  int step() const { return m_fade.step(); }

 protected:
  void OnInitDialog() override;

 private:
  void showResult(unsigned check, int mode, const std::optional<VersionValues>& values);
  void onDownload();
  void downloadDone(unsigned check, bool ok);
  void close();

  UpdateServices m_services;
  int m_mode = 0;
  mfc::WindowFade m_fade;
  std::optional<VersionValues> m_values;
  // Counts the checks and closings: an answer of an earlier one (the window
  // closed meanwhile) changes nothing, nor starts the fade of the next.
  unsigned m_check = 0;
  // Work posted back from the threads reaches this object only while it lives.
  std::shared_ptr<CCheckUpdateDlg*> m_self;
};

}  // namespace lockvane::mainapp
