// The advanced tool as a person at the screen uses it (xvfb-run, under the
// openbox window manager): the real LVAdvancedTool as root, its windows
// drawn by the real desktop process (lv_desktopd --program=advtool) in the
// console user's account, and every click and key sent to the X server
// (xdotool, through XTest). Faults of the split show only here: what the
// desktop sends with a click, and which window the window manager keeps
// above which.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "advtool/dialogs/templates/main_dialog.h"
#include "advtool/dialogs/templates/rescue_mount_dialog.h"
#include "advtool/dialogs/templates/temporary_unlock_dialog.h"
#include "advtool/strings/advtool_strings.h"
#include "core/cloudfile/cloud_file.h"
#include "core/records/backup_file.h"
#include "mainapp/dialogs/templates/folder_browser_dialog.h"
#include "platform/drives/dos_devices.h"
#include "platform/drives/drive_table.h"
#include "platform/drives/host_path.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/mfc/dialog_template.h"
#include "platform/pendlink/pendlink.h"
#include "platform/text/utf16.h"
#include "platform/ui/message_box.h"
#include "platform/vdiskdriver/driver_client.h"
#include "advtool/logic/tests/support/scratch_key.h"
#include "testsupport/daemon_process.h"
#include "testsupport/scratch_user.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "testsupport/wait_until.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::advtool {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ShellOutput;

constexpr char kPassword[] = "box-pw";
constexpr char kNote[] = "written before the crash";

bool WaitUntil(const std::function<bool()>& done, int seconds = 20) {
  return testing::WaitUntilEvery(done, std::chrono::milliseconds(100), std::chrono::seconds(seconds));
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// X windows as numbers (xdotool prints them in decimal, xprop in hex).
using Xid = unsigned long;

// The viewable top-level window titled `title`, 0 when there is none.
Xid WindowTitled(const std::string& title) {
  const std::string out = ShellOutput("xdotool search --onlyvisible --name " + Quoted("^" + title + "$") + " 2>/dev/null");
  return std::strtoul(out.c_str(), nullptr, 10);
}

// The viewable windows of process `pid`, as xdotool finds them.
std::vector<Xid> WindowsOf(pid_t pid) {
  std::istringstream out(ShellOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  std::vector<Xid> ids;
  for (Xid id = 0; out >> id;) ids.push_back(id);
  return ids;
}

std::string NameOf(Xid window) { return Trimmed(ShellOutput("xdotool getwindowname " + std::to_string(window))); }

// WM_TRANSIENT_FOR of a window, 0 for none.
Xid TransientFor(Xid window) {
  const std::string out = ShellOutput("xprop -id " + std::to_string(window) + " WM_TRANSIENT_FOR");
  const std::size_t at = out.find("# 0x");
  return at == std::string::npos ? 0 : std::strtoul(out.c_str() + at + 2, nullptr, 16);
}

// The window manager's stacking order, bottom first.
std::vector<Xid> Stacking() {
  const std::string out = ShellOutput("xprop -root _NET_CLIENT_LIST_STACKING");
  std::vector<Xid> ids;
  for (std::size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
    ids.push_back(std::strtoul(out.c_str() + at, nullptr, 16));
  return ids;
}

::testing::AssertionResult Above(Xid upper, Xid lower) {
  const std::vector<Xid> order = Stacking();
  const auto u = std::find(order.begin(), order.end(), upper);
  const auto l = std::find(order.begin(), order.end(), lower);
  if (u != order.end() && l != order.end() && u > l) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << upper << " is not above " << lower << " in "
                                       << ShellOutput("xprop -root _NET_CLIENT_LIST_STACKING");
}

// The person at the screen: the pointer and the keyboard through XTest.
void ClickControl(Xid window, int templateId, int control) {
  const mfc::DialogTemplate* spec = mfc::FindDialogTemplate(templateId);
  ASSERT_NE(spec, nullptr);
  const mfc::ControlTemplate* found = nullptr;
  for (const mfc::ControlTemplate& c : spec->controls)
    if (c.id == control) found = &c;
  ASSERT_NE(found, nullptr) << control;
  // The client area's place on the screen, inside the window manager's frame.
  const std::string where = ShellOutput("xwininfo -id " + std::to_string(window));
  const std::size_t x = where.find("Absolute upper-left X:"), y = where.find("Absolute upper-left Y:");
  ASSERT_TRUE(x != std::string::npos && y != std::string::npos) << where;
  const long left = std::strtol(where.c_str() + x + 22, nullptr, 10);
  const long top = std::strtol(where.c_str() + y + 22, nullptr, 10);
  const long atX = left + found->rect.x + found->rect.width / 2;
  const long atY = top + found->rect.y + found->rect.height / 2;
  std::string out;
  ASSERT_EQ(testing::RunShell("xdotool mousemove --sync " + std::to_string(atX) + " " + std::to_string(atY) +
                                  " click 1 2>&1", &out), 0) << out;
  // The toolkit handles the press before the next input.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}
void TypeText(const std::string& text) {
  std::string out;
  ASSERT_EQ(testing::RunShell("xdotool type --delay 15 " + Quoted(text) + " 2>&1", &out), 0) << out;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void PressKeys(const std::string& keys) {
  std::string out;
  ASSERT_EQ(testing::RunShell("xdotool key --delay 120 " + keys + " 2>&1", &out), 0) << out;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The whole screen, as the person sees it, beside the display tests' shots.
void ScreenShot(const std::string& name) {
  const std::string folder = std::string(LV_ADVTOOL_FOLDER) + "../screenshots";
  fs::create_directories(folder);
  testing::RunShell("import -window root '" + folder + "/tool_1200_en_screen_" + name + ".png' 2>&1");
}

// Enter in a message box: its default button.
void Answer(Xid box) {
  std::string out;
  ASSERT_EQ(testing::RunShell("xdotool windowactivate --sync " + std::to_string(box) + " key Return 2>&1", &out), 0)
      << out;
}

char MountedBoxLetter() {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    WCHAR image[260] = {};
    if (QM_VirtualDiskStatus(letter, image, 260) > 0) return letter;
  }
  return 0;
}

class ToolAtTheScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
      GTEST_SKIP() << "the driver stand-ins need root and FUSE";
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    RegisterAdvancedToolStrings();
    RegisterAdvancedToolDialogs();
    g_toolLanguage = 0;
    startWindowManager();
    // The console user, an account with a home of its own, passes through
    // the machine folder to the desktop's socket and its home.
    ASSERT_TRUE(m_person.made()) << "useradd failed";
    for (const std::string& folder : {m_machine.folder(), m_machine.folder() + "/run", m_machine.folder() + "/home"}) {
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    }
    lv("console-user " + m_person.name());
    registerDesktop();

    ASSERT_NO_FATAL_FAILURE(test::PutDriveC(m_machine.makeFolder("c")));
    ASSERT_TRUE(m_filter.start(LV_FILTERDRIVERD, {}, filterdriver::PortSocketPath()));
  }
  void TearDown() override {
    // The tool ends as its Exit does: it locks what it opened and stops and
    // removes the services it installed, which would outlive the test.
    if (m_tool > 0) {
      ::kill(m_tool, SIGTERM);
      if (!WaitUntil([&] { return ::waitpid(m_tool, nullptr, WNOHANG) == m_tool; }, 30)) {
        ::kill(m_tool, SIGKILL);
        ::waitpid(m_tool, nullptr, 0);
      }
    }
    if (m_agent > 0) {
      ::kill(m_agent, SIGKILL);
      ::waitpid(m_agent, nullptr, 0);
    }
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
      WCHAR image[260] = {};
      if (QM_VirtualDiskStatus(letter, image, 260) > 0) QM_VirtualDiskUmount(letter, 1);
    }
    // Whatever is left of the machine's services when the tool could not.
    for (const char* service : {"LV4AdvService", "QMVirtualDisk", "LVAdvancedToolDesktop"})
      testing::RunShell(std::string(LVMACHINE) + " service stop " + service + " >/dev/null 2>&1");
    m_filter.stop();
    if (m_windowManager > 0) {
      ::kill(m_windowManager, SIGTERM);
      ::waitpid(m_windowManager, nullptr, 0);
    }
  }

  void lv(const std::string& args) {
    std::string out;
    ASSERT_EQ(testing::RunShell(std::string(LVMACHINE) + " " + args + " 2>&1", &out), 0) << args << ": " << out;
  }

  // openbox on the test's display, as a person's desktop has a window manager.
  void startWindowManager() {
    const std::string home = m_machine.makeFolder("wm-home");
    m_windowManager = ::fork();
    if (m_windowManager == 0) {
      setenv("HOME", home.c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(m_windowManager, 0);
    ASSERT_TRUE(WaitUntil([] {
      return ShellOutput("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    })) << "openbox did not start";
    // It manages windows once it has set itself up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }

  // The tool's desktop service in the console user's account, with that
  // account's copy of the display's cookie, as the machine preparation
  // registers it.
  void registerDesktop() {
    const std::string& user = m_person.name();
    const std::string cookie = m_machine.folder() + "/" + user + ".auth";
    std::string out;
    ASSERT_EQ(testing::RunShell("install -m 0600 -o " + user + " /dev/null '" + cookie +
                                    "' && xauth -q -f \"${XAUTHORITY:-$HOME/.Xauthority}\" extract - \"$DISPLAY\" | "
                                    "xauth -q -f '" + cookie + "' merge - && chown " + user + " '" + cookie + "' 2>&1",
                                &out),
              0)
        << out;
    lv(std::string("service create LVAdvancedToolDesktop '\"") + LV_DESKTOPD +
       "\" --program=advtool' --type process --start demand --user " + user + " --env DISPLAY=" +
       std::getenv("DISPLAY") + " --env XAUTHORITY=" + cookie);
  }

  // The user-session agent in the console user's account, its opener a
  // stand-in for xdg-open that notes who opened what and what it showed.
  void startAgent() {
    const std::string bin = m_machine.makeFolder("opener");
    ASSERT_EQ(::chmod(bin.c_str(), 0755), 0);
    m_opened = m_home + "/opened";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n"
                                     << "{ id -u; printf '%s\\n' \"$1\"; cat \"$1/note.txt\"; } > '" << m_opened
                                     << ".part' && mv '" << m_opened << ".part' '" << m_opened << "'\n";
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0755), 0);
    m_agent = ::fork();
    if (m_agent == 0) {
      const std::string path = bin + ":/usr/bin:/bin";
      setenv("PATH", path.c_str(), 1);
      setenv("HOME", m_home.c_str(), 1);
      if (::setgroups(0, nullptr) != 0 || ::setgid(m_person.gid()) != 0 || ::setuid(m_person.uid()) != 0) _exit(126);
      execl(LV_USERSESSIOND, LV_USERSESSIOND, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(m_agent, 0);
  }

  // A key with a password, its backup file in the product's Data folder,
  // and a box of its token holding one file, made and locked as the main
  // program does.
  void makeBoxAndBackup() {
    // The driver only while the box is made: the tool installs its own.
    testing::DaemonProcess driver;
    ASSERT_TRUE(driver.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
    const std::string data = m_machine.makeFolder("Program Files/Lockvane/Data");
    lv("install-path '" + m_machine.folder() + "/Program Files/Lockvane'");
    m_backup = data + "/key.lvb";
    const std::u16string backup = text::Utf8ToUtf16(m_backup);
    ASSERT_NO_FATAL_FAILURE(test::MakeKeyWithPassword(m_machine.folder(), "key.img", 'K', "AAA111", kPassword, u"hint",
                                                      backup));
    BackupRecord record;
    ASSERT_NO_FATAL_FAILURE(test::ReadBackupKey(backup, kPassword, &record, m_master));
    ASSERT_NO_FATAL_FAILURE(test::MakeLockedBox(record, m_master, kNote));
    driver.stop();
  }

  // The tool started as root starts, in English.
  void startTool() {
    m_tool = ::fork();
    if (m_tool == 0) {
      setenv("LANG", "C", 1);
      execl(LVADVANCEDTOOL, LVADVANCEDTOOL, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(m_tool, 0);
  }

  // The tool's main window, the desktop process drawing it, then the rescue
  // page opened from it.
  void openRescuePage() {
    const std::string mainTitle = text::Utf16ToUtf8(ToolText(2000));
    const std::string pageTitle = text::Utf16ToUtf8(ToolText(2017));
    ASSERT_TRUE(WaitUntil([&] { return (m_mainWindow = WindowTitled(mainTitle)) != 0; }, 30)) << "the tool's window";
    m_desktop = static_cast<pid_t>(
        std::atoi(Trimmed(ShellOutput("xdotool getwindowpid " + std::to_string(m_mainWindow))).c_str()));
    ASSERT_GT(m_desktop, 0);
    ClickControl(m_mainWindow, IDD_ADVANCED_TOOL, IDC_RECOVERY_TOOL);
    ASSERT_TRUE(WaitUntil([&] { return (m_page = WindowTitled(pageTitle)) != 0; }, 30)) << "the rescue page";
  }

  // A file as the cloud drive stores it under the key's master key, the
  // person's own.
  void writeCloudFile(const std::string& path, const std::string& plain) {
    BYTE fileKey[32];
    ASSERT_TRUE(cloud::DrawCloudFileKey(fileKey));
    std::vector<BYTE> bytes(cloud::kCloudFileHeaderSize + plain.size(), 0);
    ASSERT_EQ(CreateCloudFileHeader(m_master, fileKey, bytes.data()), 0);
    std::memcpy(bytes.data() + cloud::kCloudFileHeaderSize, plain.data(), plain.size());
    ASSERT_EQ(ApplyCloudKeystream(fileKey, 0, bytes.data() + cloud::kCloudFileHeaderSize,
                                  static_cast<DWORD>(plain.size())),
              0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(::chown(path.c_str(), m_person.uid(), m_person.gid()), 0);
  }

  // The desktop's message boxes have an empty caption here.
  static bool BoxUp(pid_t desktop) {
    for (Xid id : WindowsOf(desktop))
      if (NameOf(id).empty()) return true;
    return false;
  }
  // The box that is up, 0 when none comes.
  Xid BoxWindow(pid_t desktop) {
    Xid found = 0;
    WaitUntil([&] {
      for (Xid id : WindowsOf(desktop))
        if (NameOf(id).empty()) found = id;
      return found != 0;
    });
    return found;
  }

  testing::TempMachine m_machine;
  const std::string m_home = m_machine.folder() + "/home/person";
  testing::ScratchUser m_person{"lvscr", m_home};
  testing::DaemonProcess m_filter;
  pid_t m_windowManager = -1;
  pid_t m_tool = -1;
  pid_t m_agent = -1;
  std::string m_opened;
  Xid m_mainWindow = 0;
  Xid m_page = 0;
  pid_t m_desktop = 0;
  std::string m_backup;
  BYTE m_master[32] = {};
};

// The rescue page opens a box from its key's backup and the password typed
// into it, by its Open button (the password travels with that click), and
// the drive opens in the person's session: the user-session agent, in their
// account, shows it. Under the window manager the page stays above the main
// window, and each message box above the page that owns it, also after a
// click on the page.
TEST_F(ToolAtTheScreen, TheRescuePageOpensABoxWithThePasswordTypedShowsItToThePersonAndKeepsItsBoxesAboveIt) {
  ASSERT_NO_FATAL_FAILURE(makeBoxAndBackup());
  ASSERT_NO_FATAL_FAILURE(startAgent());
  ASSERT_NO_FATAL_FAILURE(startTool());
  ASSERT_NO_FATAL_FAILURE(openRescuePage());
  const Xid main = m_mainWindow, page = m_page;
  const pid_t desktop = m_desktop;
  EXPECT_EQ(TransientFor(page), main) << "the page belongs to the main window";
  EXPECT_TRUE(WaitUntil([&] { return bool(Above(page, main)); }, 5)) << Above(page, main);

  // A message box stays above its page: one click on the page leaves it there.
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_DECRYPT);
  const Xid empty = BoxWindow(desktop);
  ASSERT_NE(empty, 0u) << "no box for the empty paths";
  EXPECT_EQ(TransientFor(empty), page);
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_SOURCE_LABEL);
  EXPECT_TRUE(Above(empty, page));
  Answer(empty);
  ASSERT_TRUE(WaitUntil([&] { return !BoxUp(desktop); }, 10)) << "the box did not go";

  // The password, then Open: the box opens, and says so above the page.
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_PASSWORD);
  TypeText(kPassword);
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_MOUNT);
  char letter = 0;
  ASSERT_TRUE(WaitUntil([&] { return (letter = MountedBoxLetter()) != 0; }, 30)) << "the box did not open";
  std::string host, note;
  ASSERT_TRUE(drives::ToHostPath(std::string(1, letter) + ":\\note.txt", &host));
  std::getline(std::ifstream(host), note);
  EXPECT_EQ(note, kNote);
  const Xid opened = BoxWindow(desktop);
  ASSERT_NE(opened, 0u) << "no box saying the box opened";
  EXPECT_EQ(TransientFor(opened), page);
  EXPECT_TRUE(WaitUntil([&] { return bool(Above(opened, page)); }, 5)) << Above(opened, page);
  Answer(opened);
  ASSERT_TRUE(WaitUntil([&] { return !BoxUp(desktop); }, 10)) << NameOf(opened);

  // Once the box is acknowledged its drive opens in the person's session,
  // and they see what it holds.
  std::string folder;
  ASSERT_TRUE(drives::ToHostPath(std::string(1, letter) + ":\\", &folder));
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_opened); }, 20)) << "the agent opened nothing";
  std::ifstream shown(m_opened);
  std::string uid, target, seen;
  std::getline(shown, uid);
  std::getline(shown, target);
  std::getline(shown, seen);
  EXPECT_EQ(uid, std::to_string(m_person.uid())) << "not opened in the person's account";
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  EXPECT_EQ(target, folder);
  EXPECT_EQ(seen, kNote);

  // Lock locks it again.
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_UNMOUNT);
  EXPECT_TRUE(WaitUntil([] { return MountedBoxLetter() == 0; }, 30)) << "the box stayed open";
}

// A file the cloud drive stored, decrypted on the rescue page with the
// key's backup and the password typed: the stored file is picked in the
// tool's picker, the destination chosen there in a folder of the person's
// (the only way to name it), and Decrypt file writes the plaintext as a
// file the person owns.
TEST_F(ToolAtTheScreen, TheRescuePageDecryptsACloudFileIntoAFolderPickedAndThePersonOwnsIt) {
  ASSERT_NO_FATAL_FAILURE(makeBoxAndBackup());
  const std::string documents = m_home + "/Documents";
  fs::create_directories(documents);
  ASSERT_EQ(::chown(documents.c_str(), m_person.uid(), m_person.gid()), 0);
  const std::string plain = "the report, as it was before the crash\n";
  ASSERT_NO_FATAL_FAILURE(writeCloudFile(documents + "/report.txt.LVCFS", plain));
  ASSERT_NO_FATAL_FAILURE(startTool());
  ASSERT_NO_FATAL_FAILURE(openRescuePage());
  const Xid page = m_page;

  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_PASSWORD);
  TypeText(kPassword);

  // The stored file: Documents, opened, its one file.
  const std::string pickerTitle = text::Utf16ToUtf8(ToolText(2054));
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_BROWSE_SOURCE);
  Xid picker = 0;
  ASSERT_TRUE(WaitUntil([&] { return (picker = WindowTitled(pickerTitle)) != 0; }, 20)) << "no picker";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  PressKeys("Down Down Right Down");
  ScreenShot("cloud_file_picked");
  ClickControl(picker, mainapp::IDD_FOLDER_BROWSER, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return WindowTitled(pickerTitle) == 0; }, 10)) << "the picker stayed";

  // The destination: a name typed, Documents chosen in the tree.
  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_BROWSE_DESTINATION);
  ASSERT_TRUE(WaitUntil([&] { return (picker = WindowTitled(pickerTitle)) != 0; }, 20)) << "no picker";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  TypeText("report.txt");
  PressKeys("Tab Down Down");
  ScreenShot("destination_picked");
  ClickControl(picker, mainapp::IDD_FOLDER_BROWSER, IDOK);
  ASSERT_TRUE(WaitUntil([&] { return WindowTitled(pickerTitle) == 0; }, 10)) << "the picker stayed";
  ScreenShot("decrypt_ready");

  ClickControl(page, IDD_RESCUE_MOUNT, IDC_RM_DECRYPT);
  const std::string decrypted = documents + "/report.txt";
  const Xid done = BoxWindow(m_desktop);
  ScreenShot("decrypted");
  ASSERT_NE(done, 0u) << "no box saying how the decryption ended";
  std::ifstream in(decrypted, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, plain);
  struct stat st {};
  ASSERT_EQ(::lstat(decrypted.c_str(), &st), 0) << decrypted;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_uid, m_person.uid());
  EXPECT_EQ(st.st_gid, m_person.gid());
  Answer(done);
  EXPECT_TRUE(WaitUntil([&] { return !BoxUp(m_desktop); }, 10));
}

}  // namespace
}  // namespace lockvane::advtool
