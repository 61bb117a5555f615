// The update check against a local HTTP server: the version file's reading,
// which file is offered, the download into the user's folder, hostile
// answers, and the window's fades.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "mainapp/dialogs/check_update_dialog.h"
#include "mainapp/dialogs/templates/check_update_dialog.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/dialogs/tests/fake_controls.h"
#include "mainapp/strings/string_ids.h"
#include "platform/inet/tests/local_http_server.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

using lockvane::testing::LocalHttpServer;
using test::English;
using test::FakeControls;
namespace fs = std::filesystem;

// Builds a version file with a decoy [Other] section before the [Brantel] one. The build, the
// download base, the two file names and the update version vary per test, and DownloadPath is
// written as given, so open can swap @BASE@ for the local server.
std::string versionFile(const std::string& downloadPath, const std::string& build, const std::string& setupFile,
                        const std::string& updateVersion, const std::string& updateFile) {
  return "; Lockvane\r\n[Other]\r\nMajorVersion=9\r\n[Brantel]\r\nMajorVersion=4\r\nMinorVersion=2\r\nBuildVersion=" +
         build + "\r\nDownloadPath=" + downloadPath + "\r\nEntry=lockvane4\r\nSetupFile=" + setupFile +
         "\r\nUpdateVersion=" + updateVersion + "\r\nUpdateFile=" + updateFile + "\r\n";
}

TEST(VersionFile, EightKeysOfTheSectionAreReadAndAMissingOneGivesNothing) {
  // Reading needs every key of the section; all eight are present here.
  auto values = ReadVersionFile(versionFile("http://x/", "15.1", "Setup.exe", "4.2.15.1", "Update.exe"));
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ((*values)[kMajorVersion], "4");  // the other section's value is not taken
  EXPECT_EQ((*values)[kBuildVersion], "15.1");
  EXPECT_EQ((*values)[kUpdateFile], "Update.exe");
  // A section with only two of its keys gives no values at all.
  EXPECT_FALSE(ReadVersionFile("[Brantel]\nMajorVersion=4\nMinorVersion=2\n").has_value());
  // An empty BuildVersion counts as missing too.
  EXPECT_FALSE(ReadVersionFile(versionFile("http://x/", "", "Setup.exe", "4.2.15.1", "U.exe")).has_value());
  auto longValue = ReadVersionFile(versionFile("http://x/", "1", std::string(400, 'a'), "4.2.15.1", "U.exe"));
  ASSERT_TRUE(longValue.has_value());
  // A 400-character value is kept, cut to 259 characters.
  EXPECT_EQ((*longValue)[kSetupFile].size(), 259u);
}

TEST(VersionFile, TheInstalledAndTheProgramsOwnVersionDecideWhatIsOffered) {
  struct Case {
    std::optional<std::string> installed;
    std::string build, updateVersion;
    int mode;
  };
  const Case cases[] = {
      {std::nullopt, "15.1", "4.2.15.1", 0},
      {"4.2.14.909", "15.1", "4.2.14.909", 1},  // the setup on the server is newer
      {"4.2.15.1", "15.1", "4.2.15.1", 2},      // same setup; the update is newer than 4.2.14.909
      {"4.2.15.1", "15.1", "4.2.14.909", 0},
      {"4.2.14.909", "15", "4.2.14.909", 0},    // three parts compare as equal: no setup
      {"4.2.14.909", "15", "4.2.15.2", 2},
  };
  for (const Case& c : cases) {
    auto values = ReadVersionFile(versionFile("http://x/", c.build, "S.exe", c.updateVersion, "U.exe"));
    ASSERT_TRUE(values.has_value());
    // Streaming the build and update version names the failing case.
    EXPECT_EQ(UpdateMode(c.installed, *values), c.mode) << c.build << " " << c.updateVersion;
  }
}

TEST(VersionFile, OnlyPlainFileNamesAndWebAddressesPass) {
  // Names with spaces and dots pass; empty and dot-only names, either slash, a drive colon and
  // control characters fail.
  for (const char* ok : {"Setup.exe", "Lockvane 4.2 Setup.exe"}) EXPECT_TRUE(IsPlainFileName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x.exe", "a/b", "a\\b", "C:x", "x\ty", "x\x7f"})
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  // The scheme matches regardless of letter case; other schemes, a bare scheme, a space in the
  // address and a plain path fail.
  EXPECT_TRUE(IsWebAddress("http://h/x"));
  EXPECT_TRUE(IsWebAddress("HTTPS://h/x"));
  for (const char* bad : {"file:///etc/passwd", "ftp://h/x", "http://", "http://h/a b", "/etc/x"})
    EXPECT_FALSE(IsWebAddress(bad)) << bad;
}

// Opens the update dialog against a local HTTP server that serves a setup file and an update file,
// with every outside service replaced, so the test sees the folders made, the files saved and the
// folders asked for.
class UpdateTest : public test::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegisterMainProgramDialogs();
  }
  // "@BASE@" in the version text stands for the local server's files.
  void open(std::string versionText, std::optional<std::string> installed = "4.2.14.909") {
    // Each open makes a new server, so its request count starts at zero for every case.
    server = std::make_unique<LocalHttpServer>(std::map<std::string, std::string>{
        {"/files/lockvane4/Setup.exe", LocalHttpServer::ok("setup bytes")},
        {"/files/lockvane4/Update.exe", LocalHttpServer::ok("update bytes")},
    });
    // Replaces every marker; 6 is the marker's length, and the search restarts from the beginning
    // after each replacement.
    for (std::size_t at; (at = versionText.find("@BASE@")) != std::string::npos;)
      versionText.replace(at, 6, server->url("/files/"));
    server->SetResponse("/version.ini", LocalHttpServer::ok(versionText));
    UpdateServices s = UpdateServices::Defaults();
    // A missing installed version is reported as a failed lookup, which the version tests show
    // gives mode 0.
    s.installedVersion = [installed](std::string* out) {
      if (!installed) return false;
      *out = *installed;
      return true;
    };
    s.versionFileUrl = server->url("/version.ini");
    // Numbered folders under the temporary one, each recorded so a test can check afterwards that
    // the dialog removed it.
    s.makePrivateFolder = [this] {
      const std::string folder = temp.folder() + "/private" + std::to_string(++privateFolders);
      fs::create_directories(folder);
      made.push_back(folder);
      return folder;
    };
    // Reads the downloaded file back at once, keyed by its saved name, so the bytes are still
    // visible after the private folder is gone.
    s.saveAsUser = [this](const std::string& file, const std::u16string& folder, const std::string& name) {
      std::ifstream in(file, std::ios::binary);
      saved[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      savedFolder = folder;
      return true;
    };
    // Records title and prompt, lets whileChoosing act as if the user clicked elsewhere while the
    // browser is open, then returns the fixed folder and the chooses answer.
    s.chooseFolder = [this](const std::u16string& title, const std::u16string& prompt, std::u16string* out) {
      asked.push_back(title + u"|" + prompt);
      if (whileChoosing) whileChoosing();
      *out = u"/home/anna/Downloads";
      return chooses;
    };
    // The worker runs inline, but its results reach the window only through post, so each answer
    // waits in posted until runPosted.
    s.startThread = [](std::function<void()> work) { work(); };
    s.post = [this](std::function<void()> work) { posted.push_back(std::move(work)); };
    dialog = std::make_unique<CCheckUpdateDlg>(s);
    window = std::make_unique<FakeControls>(*mfc::FindDialogTemplate(IDD_CHECK_UPDATE));
    // Starts hidden at 340 by 124, so placement and fade-in can be checked.
    window->windowVisible = false;
    window->windowWidth = 340;
    window->windowHeight = 124;
    dialog->InitDialog(*window);
  }
  void runPosted() {
    // Moves each item out before popping and keeps going while the work posts more, so chained
    // answers such as progress and completion all run in one call.
    while (!posted.empty()) {
      auto work = std::move(posted.front());
      posted.pop_front();
      work();
    }
  }

  lockvane::testing::TempFolder temp{"lv-update"};
  std::unique_ptr<LocalHttpServer> server;
  std::unique_ptr<CCheckUpdateDlg> dialog;
  std::unique_ptr<FakeControls> window;
  std::deque<std::function<void()>> posted;
  std::map<std::string, std::string> saved;
  std::u16string savedFolder;
  std::vector<std::u16string> asked;
  std::vector<std::string> made;
  int privateFolders = 0;
  // When false, the folder browser counts as cancelled.
  bool chooses = true;
  // What happens to the window while its folder browser is up.
  std::function<void()> whileChoosing;
};

TEST_F(UpdateTest, ANewerSetupIsOfferedAndSavedIntoTheChosenFolderWithProgress) {
  open(versionFile("@BASE@", "15.1", "Setup.exe", "4.2.14.909", "Update.exe"));
  EXPECT_EQ(window->at(IDC_UPDATE_ANIMATION).animation, 180);
  // Placing shows the window near the bottom right: 5 pixels in from 1920 and 1040, after allowing
  // for its own 340 by 124 size, with the fade-in timer set to 10.
  dialog->PlaceNearTaskbar();
  EXPECT_TRUE(window->windowVisible);
  EXPECT_EQ(window->windowX, 1920 - 340 - 5);
  EXPECT_EQ(window->windowY, 1040 - 124 - 5);
  EXPECT_EQ(window->timers.at(CCheckUpdateDlg::kFadeInTimer), 10u);
  dialog->StartCheck();
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, u"Checking for new updates...");
  EXPECT_TRUE(window->at(IDC_UPDATE_ANIMATION).visible);
  runPosted();
  EXPECT_EQ(dialog->mode(), 1);
  EXPECT_FALSE(window->at(IDC_UPDATE_ANIMATION).visible);
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, English(IDS_UPDATE_AVAILABLE));
  EXPECT_TRUE(window->at(IDC_UPDATE_DOWNLOAD).visible);
  EXPECT_EQ(window->at(IDC_UPDATE_DOWNLOAD).text, u"Download");
  // The temporary version file went with its private folder.
  for (const std::string& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;

  // Download asks for a folder first; once one is chosen it hides Close, shows progress and posts
  // the work.
  dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
  EXPECT_EQ(asked, std::vector<std::u16string>{u"Folders|Select a path to save the Lockvane update file :"});
  EXPECT_FALSE(window->at(IDC_UPDATE_CLOSE).visible);
  EXPECT_TRUE(window->at(IDC_UPDATE_PROGRESS).visible);
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, u"Downloading...");
  runPosted();
  // Progress ends at 100, the setup file is saved under its plain name into the chosen folder, and
  // a 5000 hide timer starts.
  EXPECT_EQ(window->at(IDC_UPDATE_PROGRESS).position, 100);
  EXPECT_EQ(saved, (std::map<std::string, std::string>{{"Setup.exe", "setup bytes"}}));
  EXPECT_EQ(savedFolder, u"/home/anna/Downloads");
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, u"Update file was successfully downloaded.");
  EXPECT_TRUE(window->at(IDC_UPDATE_CLOSE).visible);
  EXPECT_FALSE(window->at(IDC_UPDATE_PROGRESS).visible);
  EXPECT_EQ(window->timers.at(CCheckUpdateDlg::kHideTimer), 5000u);
  for (const std::string& folder : made) EXPECT_FALSE(fs::exists(folder)) << folder;

  // The fade-out after 5 s: opaque down to hidden.
  dialog->OnTimer(CCheckUpdateDlg::kHideTimer);
  // Steps the fade-out until its timer is killed, capped at 200 steps so that a fade that never
  // ends fails instead of hanging.
  for (int i = 0; i < 200 && window->timers.count(CCheckUpdateDlg::kFadeOutTimer) != 0; ++i)
    dialog->OnTimer(CCheckUpdateDlg::kFadeOutTimer);
  EXPECT_FALSE(window->windowVisible);
  EXPECT_EQ(window->alphas.back(), 0);
}

TEST_F(UpdateTest, NoSetupVersionOrAnIncompleteFileSaysThereIsNoUpdateAndFadesAfterFiveSeconds) {
  // Nothing installed: the answer says there is no update, the Download button stays hidden, and
  // the hide timer still starts.
  open(versionFile("http://h/", "15.1", "Setup.exe", "4.2.15.1", "Update.exe"), std::nullopt);
  dialog->PlaceNearTaskbar();
  dialog->StartCheck();
  runPosted();
  EXPECT_EQ(server->requests(), 0);  // nothing downloaded at all
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, u"There is no update currently available for Lockvane.");
  EXPECT_FALSE(window->at(IDC_UPDATE_DOWNLOAD).visible);
  EXPECT_EQ(window->timers.at(CCheckUpdateDlg::kHideTimer), 5000u);

  // A version file missing most keys also ends in mode 0 with the no-update text.
  open("[Brantel]\r\nMajorVersion=4\r\n");
  dialog->PlaceNearTaskbar();
  dialog->StartCheck();
  runPosted();
  EXPECT_EQ(dialog->mode(), 0);
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, English(IDS_UPDATE_NONE));
}

TEST_F(UpdateTest, HostileNamesAndAddressesOfTheServerSaveNothing) {
  struct Case {
    std::string path, file;
  };
  // Parent-directory climbs, a subfolder, a backslash climb and a file-scheme base. Each is still
  // offered as mode 1, so the download step alone must refuse it.
  std::vector<Case> cases = {{"@BASE@", "../../etc/cron.d/x"}, {"@BASE@", "sub/Setup.exe"},
                             {"@BASE@", "..\\Setup.exe"}, {"file:///etc/", "passwd"}};
  for (const Case& c : cases) {
    saved.clear();
    open(versionFile(c.path, "15.1", c.file, "4.2.14.909", "Update.exe"));
    dialog->PlaceNearTaskbar();
    dialog->StartCheck();
    runPosted();
    ASSERT_EQ(dialog->mode(), 1) << c.file;
    dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
    runPosted();
    // Nothing reaches saveAsUser, and the failure text is shown.
    EXPECT_TRUE(saved.empty()) << c.file;
    EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, English(IDS_UPDATE_DOWNLOAD_FAILED)) << c.file;
  }
}

TEST_F(UpdateTest, AFailedDownloadSavesNothingAndCancellingTheFolderChoiceDoesNothing) {
  open(versionFile("@BASE@", "15", "Setup.exe", "4.2.15.1", "Missing.exe"));
  dialog->PlaceNearTaskbar();
  dialog->StartCheck();
  runPosted();
  ASSERT_EQ(dialog->mode(), 2);
  chooses = false;
  dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
  // A cancelled browser posts no work and leaves the Download button for another try.
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(window->at(IDC_UPDATE_DOWNLOAD).visible);
  chooses = true;
  dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
  runPosted();
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text,
            u"Some problem occurred while downloading update file. Please try again later.");
}

TEST_F(UpdateTest, AnAnswerAfterTheWindowClosedChangesNothingAndStartsNoFade) {
  // Closed (the X or Esc) while the check or the download ran; the answer
  // comes later and must not fade the window of the next check.
  for (const bool duringDownload : {false, true}) {
    // Both the Close button and Esc (IDCANCEL) are tried, each during the check and during the
    // download.
    for (const int closing : {IDC_UPDATE_CLOSE, IDCANCEL}) {
      SCOPED_TRACE(std::to_string(duringDownload) + " " + std::to_string(closing));
      open(versionFile("@BASE@", "15.1", "Setup.exe", "4.2.14.909", "Update.exe"));
      dialog->PlaceNearTaskbar();
      dialog->StartCheck();
      if (duringDownload) {
        runPosted();
        dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
      }
      // With startThread inline, the answer is already queued; closing hides the window before it
      // runs.
      dialog->OnCommand(closing);
      EXPECT_FALSE(window->windowVisible);
      // A new window is shown before the stale answers run; they must set neither the hide timer
      // nor any text on it.
      dialog->PlaceNearTaskbar();  // the next check's window
      runPosted();
      EXPECT_EQ(window->timers.count(CCheckUpdateDlg::kHideTimer), 0u);
      EXPECT_EQ(window->at(IDC_UPDATE_TEXT).text, u"");
    }
  }
}

TEST_F(UpdateTest, AWindowClosedOrCheckingAgainWhileItsBrowserWasUpStartsNoDownload) {
  const std::function<void()> meanwhile[] = {
      [this] { dialog->OnCommand(IDC_UPDATE_CLOSE); },
      [this] { dialog->OnCommand(IDCANCEL); },
      [this] {
        dialog->OnCommand(IDCANCEL);
        dialog->PlaceNearTaskbar();
        dialog->StartCheck();  // its answer still waits
      },
  };
  for (std::size_t i = 0; i < std::size(meanwhile); ++i) {
    SCOPED_TRACE(i);
    open(versionFile("@BASE@", "15.1", "Setup.exe", "4.2.14.909", "Update.exe"));
    dialog->PlaceNearTaskbar();
    dialog->StartCheck();
    runPosted();
    ASSERT_EQ(dialog->mode(), 1);
    int requests = 0;
    // Runs the case's action while the browser is open, then notes the request count, so requests
    // made by a new check inside the action are not blamed on the download.
    whileChoosing = [&] {
      meanwhile[i]();
      requests = server->requests();
    };
    dialog->OnCommand(IDC_UPDATE_DOWNLOAD);
    whileChoosing = {};
    // No request after the browser returned means no download began.
    EXPECT_EQ(server->requests(), requests) << "a download started";
    EXPECT_TRUE(saved.empty());
    EXPECT_NE(window->at(IDC_UPDATE_TEXT).text, u"Downloading...");
    EXPECT_FALSE(window->at(IDC_UPDATE_PROGRESS).visible);
    // Drops answers left by the third action's new check before the next case.
    posted.clear();
  }
}

TEST_F(UpdateTest, ClosingDuringTheFadeInHidesAtOnceAndAnAnswerAfterTheWindowWentIsDropped) {
  open(versionFile("http://h/", "15.1", "Setup.exe", "4.2.14.909", "Update.exe"));
  dialog->PlaceNearTaskbar();
  // One fade-in step, then Close: all timers go and the alpha drops to 0 at once.
  dialog->OnTimer(CCheckUpdateDlg::kFadeInTimer);
  dialog->OnCommand(IDC_UPDATE_CLOSE);
  EXPECT_FALSE(window->windowVisible);
  EXPECT_TRUE(window->timers.empty());
  EXPECT_EQ(window->alphas.back(), 0);

  dialog->StartCheck();
  // The dialog is destroyed with the check's answer still queued; running that answer afterwards
  // is expected to do nothing.
  dialog.reset();  // the check's answer arrives after the window's logic went
  runPosted();
}

}  // namespace
}  // namespace lockvane::mainapp
