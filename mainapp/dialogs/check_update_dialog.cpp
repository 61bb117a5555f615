/*
 * Checks for a newer release and downloads it from a small window that fades in beside the
 * taskbar. StartCheck runs runCheck on a worker thread, which fetches the version file into a
 * private temporary folder, parses it with ReadVersionFile and picks a mode with UpdateMode. The
 * answer is posted to the UI loop and applied by showResult. onDownload likewise runs runDownload
 * on a worker, posting progress and then downloadDone. Every posted answer carries a check number
 * and a weak copy of m_self, so answers after close(), a newer check or destruction are dropped.
 */
#include "mainapp/dialogs/check_update_dialog.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/system/download.h"
#include "core/system/setup_version.h"
#include "core/system/system_utils.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/mfc/ui_loop.h"
#include "platform/ui/message_box.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::mainapp {

namespace {

// Name k is stored at values[k], so this order must follow the index constants UpdateMode and
// onDownload use.
constexpr const char* kKeyNames[kVersionKeyCount] = {"MajorVersion", "MinorVersion", "BuildVersion",
                                                     "DownloadPath", "Entry",        "SetupFile",
                                                     "UpdateVersion", "UpdateFile"};
constexpr std::size_t kValueBytes = 259;      // a 260-byte buffer and its NUL
// Enforced both while downloading and by the size check after it.
constexpr std::uintmax_t kMaxVersionFile = 64 * 1024;

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines parse like LF lines; an
// all-blank line gives an empty string.
std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// ASCII case-insensitive equality; each byte goes through unsigned char before tolower, as tolower
// requires.
bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The progress of the download running on this thread.
thread_local const std::function<void(int)>* t_progress = nullptr;
// DownloadFile takes a plain function pointer, so the std::function is reached through t_progress,
// which Defaults' download sets only around that call; any other report is dropped.
void reportProgress(int percent) {
  if (t_progress != nullptr && *t_progress) (*t_progress)(percent);
}

// The folder is made on construction and removed with all its contents on destruction, errors
// ignored; an empty path means it could not be made or there is no service.
struct PrivateFolder {
  explicit PrivateFolder(const UpdateServices& s) : path(s.makePrivateFolder ? s.makePrivateFolder() : "") {}
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

struct CheckOutcome {
  int mode = 0;
  std::optional<VersionValues> values;
};

// mode stays 0 and values empty on any failure: no installed version, no folder, a failed or
// oversized download, or a file lacking a value.
CheckOutcome runCheck(const UpdateServices& s) {
  CheckOutcome outcome;
  std::string installed;
  if (!s.installedVersion || !s.installedVersion(&installed)) return outcome;
  PrivateFolder folder(s);
  if (folder.path.empty() || !s.download) return outcome;
  const std::string file = folder.path + "/_TEMPDATA.dat";
  // The version file is small: a server that sends more is cut off while
  // it sends.
  if (!s.download(s.versionFileUrl, file, 0600, kMaxVersionFile, {})) return outcome;
  std::error_code error;
  if (std::filesystem::file_size(file, error) > kMaxVersionFile || error) return outcome;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  outcome.values = ReadVersionFile(text);
  if (outcome.values) outcome.mode = UpdateMode(installed, *outcome.values);
  return outcome;
}

bool runDownload(const UpdateServices& s, const std::string& url, const std::u16string& folder,
                 const std::string& name, const std::function<void(int)>& progress) {
  // The URL must be http or https with no spaces or control characters, and the name a single path
  // component, so the server's values cannot place the saved file outside the chosen folder. The
  // temporary copy is then saved there as the console user.
  if (!IsWebAddress(url) || !IsPlainFileName(name) || !s.download || !s.saveAsUser) return false;
  PrivateFolder temp(s);
  if (temp.path.empty()) return false;
  const std::string file = temp.path + "/download";
  return s.download(url, file, 0600, 0, progress) && s.saveAsUser(file, folder, name);
}

}  // namespace

// INI-style parsing: blank and ';' lines are skipped, a '[' line turns the section on only for the
// one name compared here (case-insensitively), and key=value lines count only inside it. The first
// occurrence of a key wins, e.g. of two MajorVersion lines the first is kept. nullopt unless every
// key ends with a non-empty value.
std::optional<VersionValues> ReadVersionFile(const std::string& text) {
  VersionValues values;
  std::array<bool, kVersionKeyCount> seen{};
  bool inSection = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      // A '[' line with no ']' also leaves the section.
      inSection = close != std::string::npos && sameNoCase(trim(line.substr(1, close - 1)), "Brantel");
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // Only a matching pair is stripped: "1" becomes 1, but a value opening with " and closing with
    // ' stays as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > kValueBytes) value.resize(kValueBytes);
    for (int k = 0; k < kVersionKeyCount; ++k) {
      if (!seen[k] && sameNoCase(key, kKeyNames[k])) {
        seen[k] = true;
        values[k] = value;
      }
    }
  }
  for (const std::string& value : values)
    if (value.empty()) return std::nullopt;
  return values;
}

// 1: the installed setup is older than Major.Minor.Build from the server, e.g. 4.1.7 against
// 4.2.0, so the full setup is offered. 2: the setup is current but this program's version (its
// text up to the first space) is older than UpdateVersion, so the update file is offered.
// Otherwise, or with no installed version, 0.
int UpdateMode(const std::optional<std::string>& installed, const VersionValues& server) {
  if (!installed) return 0;
  const std::string setup = server[kMajorVersion] + "." + server[kMinorVersion] + "." + server[kBuildVersion];
  if (CompareVersions(installed->c_str(), setup.c_str()) < 0) return 1;
  std::string own = kProgramVersionText;
  own = own.substr(0, own.find(' '));
  return CompareVersions(own.c_str(), server[kUpdateVersion].c_str()) < 0 ? 2 : 0;
}

bool IsPlainFileName(const std::string& name) {
  // Rejects empty names, names over 255 bytes, "." and "..", control characters, DEL and any '/',
  // '\' or ':', leaving one plain component.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

bool IsWebAddress(const std::string& url) {
  auto starts = [&url](const char* scheme) {
    const std::string s(scheme);
    return url.size() > s.size() && sameNoCase(url.substr(0, s.size()), s);
  };
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return starts("http://") || starts("https://");
}

UpdateServices UpdateServices::Defaults() {
  UpdateServices s;
  s.installedVersion = [](std::string* version) {
    char* text = nullptr;
    // The returned text is copied and released with free; an empty version counts as none.
    if (ReadSetupVersion(&text) != 0 || text == nullptr) return false;
    *version = text;
    free(text);
    return !version->empty();
  };
  s.versionFileUrl = "http://update.quelmar.com/lockvane4/version.ini";
  s.download = [](const std::string& url, const std::string& path, unsigned mode, std::uint64_t maxBytes,
                  const std::function<void(int)>& progress) {
    // Without a progress function DownloadFile gets no callback at all.
    t_progress = &progress;
    const bool ok = DownloadFile(url.c_str(), path.c_str(), progress ? reportProgress : nullptr, mode, maxBytes);
    t_progress = nullptr;
    return ok;
  };
  s.makePrivateFolder = []() -> std::string {
    char folder[516] = {};
    if (GetProgramFolderA(folder) == 0) return "";
    std::string pattern = std::string(folder) + "/.update-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates a new folder that only its owner may enter.
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
  };
  s.saveAsUser = [](const std::string& file, const std::u16string& folder, const std::string& name) {
    std::u16string wide;
    for (unsigned char c : name) wide.push_back(c);  // plain ANSI names
    return userfolders::CopyFileAsConsoleUser(file, folder, wide);
  };
  // Workers are detached; their results return only through post.
  s.startThread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  s.post = [](std::function<void()> work) {
    // Without a UI loop the work is dropped.
    if (mfc::UiLoop* loop = mfc::GetUiLoop()) loop->Post(std::move(work));
  };
  return s;
}

CCheckUpdateDlg::CCheckUpdateDlg(UpdateServices services)
    : DialogLogic(IDD_CHECK_UPDATE),
      m_services(std::move(services)),
      m_fade([this](int alpha) {
        if (bound()) controls().SetWindowAlpha(alpha);
      }),
      m_self(std::make_shared<CCheckUpdateDlg*>(this)) {}

CCheckUpdateDlg::~CCheckUpdateDlg() { m_self.reset(); }

void CCheckUpdateDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.PlayAnimation(IDC_UPDATE_ANIMATION, kUpdateGif);
  c.SetIcons(IDC_UPDATE_CLOSE, 0, IDI_UPDATE_CLOSE, 0, IconAlignment::Left);
  c.SetText(IDC_UPDATE_CLOSE, u"");
  c.SetIcons(IDC_UPDATE_DOWNLOAD, 0, IDI_UPDATE_DOWNLOAD, 0, IconAlignment::Left);
  c.SetRange(IDC_UPDATE_PROGRESS, 0, 100);
  c.SetPos(IDC_UPDATE_PROGRESS, 0);
}

void CCheckUpdateDlg::PlaceNearTaskbar() {
  DialogControls& c = controls();
  // Resets to the idle state, mode 0 with only the close button, and fades in from alpha 0 on a 10
  // ms timer; the check itself is started separately by StartCheck.
  m_mode = 0;
  c.SetText(IDC_UPDATE_TEXT, u"");
  c.Show(IDC_UPDATE_ANIMATION, false);
  c.Show(IDC_UPDATE_DOWNLOAD, false);
  c.Show(IDC_UPDATE_PROGRESS, false);
  c.Show(IDC_UPDATE_CLOSE, true);
  c.MoveBesideTaskbar();
  m_fade.SetStep(0);
  m_fade.SetAlpha(0);
  c.ShowDialogWindow(true);
  c.SetTimer(kFadeInTimer, 10);
}

void CCheckUpdateDlg::StartCheck() {
  controls().SetText(IDC_UPDATE_TEXT, Text(IDS_UPDATE_CHECKING));
  controls().Show(IDC_UPDATE_ANIMATION, true);
  // The thread works on its own copies; its answer reaches this window only
  // while the window's logic lives.
  std::weak_ptr<CCheckUpdateDlg*> self = m_self;
  UpdateServices services = m_services;
  // Raising m_check makes the answer of any earlier check stale.
  const unsigned check = ++m_check;
  m_services.startThread([services, self, check] {
    CheckOutcome outcome = runCheck(services);
    services.post([self, check, outcome] {
      if (auto alive = self.lock()) (*alive)->showResult(check, outcome.mode, outcome.values);
    });
  });
}

void CCheckUpdateDlg::showResult(unsigned check, int mode, const std::optional<VersionValues>& values) {
  // Dropped when the window is gone or the answer belongs to an older check.
  if (!bound() || check != m_check) return;
  DialogControls& c = controls();
  c.Show(IDC_UPDATE_ANIMATION, false);
  m_mode = mode;
  m_values = values;
  if (mode == 1 || mode == 2) {
    c.SetText(IDC_UPDATE_TEXT, Text(IDS_UPDATE_AVAILABLE));
    c.SetText(IDC_UPDATE_DOWNLOAD, Text(IDS_UPDATE_DOWNLOAD));
    c.Show(IDC_UPDATE_DOWNLOAD, true);
  } else {
    // A failed check also arrives as mode 0 and gets the nothing-new text and the 5-second hide
    // timer.
    c.SetText(IDC_UPDATE_TEXT, Text(IDS_UPDATE_NONE));
    c.Show(IDC_UPDATE_DOWNLOAD, false);
    c.SetTimer(kHideTimer, 5000);
  }
}

void CCheckUpdateDlg::onDownload() {
  const auto offered = [this] { return bound() && (m_mode == 1 || m_mode == 2) && m_values; };
  if (!offered()) return;
  // The check number is taken before the folder browser, which may stay up long, and compared
  // again after it.
  const unsigned check = m_check;
  std::u16string folder;
  if (!m_services.chooseFolder || !m_services.chooseFolder(Text(IDS_FOLDERS), Text(IDS_UPDATE_SELECT_FOLDER), &folder))
    return;
  // The window may have closed, or checked again, while the browser was up.
  if (!offered() || check != m_check) return;
  const VersionValues& v = *m_values;
  const std::string file = m_mode == 1 ? v[kSetupFile] : v[kUpdateFile];
  const std::string url = v[kDownloadPath] + v[kEntry] + "/" + file;
  DialogControls& c = controls();
  // The close button is hidden while the file downloads.
  c.Show(IDC_UPDATE_CLOSE, false);
  c.Show(IDC_UPDATE_DOWNLOAD, false);
  c.SetPos(IDC_UPDATE_PROGRESS, 0);
  c.Show(IDC_UPDATE_PROGRESS, true);
  c.SetText(IDC_UPDATE_TEXT, Text(IDS_UPDATE_DOWNLOADING));
  std::weak_ptr<CCheckUpdateDlg*> self = m_self;
  UpdateServices services = m_services;
  m_services.startThread([services, self, check, url, folder, file] {
    // Each report is posted to the UI loop and applied only if the dialog lives, is bound and is
    // still on this check.
    auto progress = [services, self, check](int percent) {
      services.post([self, check, percent] {
        if (auto alive = self.lock(); alive && (*alive)->bound() && (*alive)->m_check == check)
          (*alive)->controls().SetPos(IDC_UPDATE_PROGRESS, percent);
      });
    };
    const bool ok = runDownload(services, url, folder, file, progress);
    services.post([self, check, ok] {
      if (auto alive = self.lock()) (*alive)->downloadDone(check, ok);
    });
  });
}

void CCheckUpdateDlg::downloadDone(unsigned check, bool ok) {
  if (!bound() || check != m_check) return;
  DialogControls& c = controls();
  c.SetText(IDC_UPDATE_TEXT, Text(ok ? IDS_UPDATE_DOWNLOADED : IDS_UPDATE_DOWNLOAD_FAILED));
  c.Show(IDC_UPDATE_CLOSE, true);
  c.Show(IDC_UPDATE_PROGRESS, false);
  c.SetTimer(kHideTimer, 5000);
}

void CCheckUpdateDlg::OnCommand(int id) {
  if (id == IDC_UPDATE_CLOSE || id == IDCANCEL) {
    close();
  } else if (id == IDC_UPDATE_DOWNLOAD) {
    onDownload();
  }
}

void CCheckUpdateDlg::OnTimer(int id) {
  DialogControls& c = controls();
  // The fade-in timer ticks every 10 ms until TickIn says it is done. The hide timer fires once,
  // sets the fade step to 100 and starts the fade-out, and the window closes when TickOut is done.
  if (id == kFadeInTimer) {
    if (!m_fade.TickIn()) c.KillTimer(kFadeInTimer);
  } else if (id == kFadeOutTimer) {
    if (!m_fade.TickOut()) close();
  } else if (id == kHideTimer) {
    c.KillTimer(kHideTimer);
    m_fade.SetStep(100);
    c.SetTimer(kFadeOutTimer, 10);
  }
}

void CCheckUpdateDlg::close() {
  DialogControls& c = controls();
  // Raising m_check and clearing m_values orphan any running check or download, whose results are
  // then dropped; the window is hidden, not destroyed.
  ++m_check;
  m_values.reset();
  for (int id : {kFadeInTimer, kFadeOutTimer, kHideTimer}) c.KillTimer(id);
  m_fade.SetAlpha(0);
  c.ShowDialogWindow(false);
}

}  // namespace lockvane::mainapp
