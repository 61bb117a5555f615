#pragma once
// What the tests of the whole program share, in one process or split from
// its desktop: a scratch machine with C: on a small tmpfs, a key image not
// yet plugged in, the console user, the driver daemons, and the helpers the
// user's thread plays with. Each test registers the windows it draws.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mainapp/app/main_program.h"
#include "mainapp/dialogs/vdisk_create_dialog.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/shell/main_view.h"
#include "mainapp/views/logic_dialog_view.h"
#include "platform/filterdriver/filter_port.h"
#include "platform/mfc/ui_loop.h"
#include "platform/module/module_file.h"
#include "platform/vdiskdriver/driver_client.h"
#include "testsupport/daemon_process.h"
#include "testsupport/shell.h"
#include "testsupport/temp_machine.h"
#include "testsupport/wait_until.h"
#include "vdisklib/qm_virtual_disk.h"

namespace lockvane::mainapp::test {

// Runs a machine-tool command on the scratch machine; its output on failure.
inline ::testing::AssertionResult Machine(const std::string& arguments) {
  std::string output = testing::ShellOutput(std::string(LV_MACHINE_TOOL) + " " + arguments + " 2>&1; echo rc=$?");
  if (output.find("rc=0") != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "lvmachine " << arguments << ": " << output;
}

// Whether the console's lines hold a box of that kind (cloud or local) in
// that state. Icons come in pairs (local, removable, cloud): locked, opened.
inline bool ListsBoxLine(const std::vector<shell::ListItem>& items, bool opened, bool cloud) {
  return std::any_of(items.begin(), items.end(), [&](const shell::ListItem& item) {
    return (item.itemIndex > 25) == cloud && (item.imageIndex % 2 == 1) == opened;
  });
}

// The letter of a mounted safety box, 0 when none is.
inline char MountedBoxLetter() {
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    WCHAR image[260] = {};
    if (QM_VirtualDiskStatus(letter, image, 260) > 0) return letter;
  }
  return 0;
}

// Runs work on the UI thread and waits for its result (any other thread).
template <typename F>
auto OnUi(F work) -> decltype(work()) {
  using Result = decltype(work());
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
  std::future<Result> done = task->get_future();
  if (!mfc::GetUiLoop()->Post([task] { (*task)(); })) throw std::runtime_error("the UI loop stopped");
  return done.get();
}

// Waits until `done` holds, looking every 50 ms.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 60) {
  return testing::WaitUntilEvery(done, std::chrono::milliseconds(50), std::chrono::seconds(seconds));
}

// Picks, as a person would, the first entry of the create dialog's drive
// list that `wanted` takes (given its index); false when none does. UI thread.
inline bool ChooseCreateEntry(LogicDialogView* view, const std::function<bool(int)>& wanted) {
  for (int i = 0; i < view->GetCount(IDC_CREATE_DISK_COMBO); ++i) {
    if (!wanted(i)) continue;
    view->SetCurSel(IDC_CREATE_DISK_COMBO, i);
    view->SendCommand(IDC_CREATE_DISK_COMBO, mfc::CBN_SELCHANGE);
    return true;
  }
  return false;
}

// The entry of the local drive `drive` ("C:").
inline bool ChooseCreateDrive(LogicDialogView* view, std::u16string_view drive) {
  return ChooseCreateEntry(view, [&](int i) {
    return view->GetItemText(IDC_CREATE_DISK_COMBO, i).find(drive) != std::u16string::npos;
  });
}

// The cloud entry.
inline bool ChooseCreateCloud(LogicDialogView* view) {
  return ChooseCreateEntry(view, [&](int i) { return view->GetItemData(IDC_CREATE_DISK_COMBO, i) == kCloudItem; });
}

inline void RegisterOnce() {
  static bool registered = false;
  if (!registered) RegisterMainProgram();
  registered = true;
}

class ProgramMachineTest : public ::testing::Test {
 protected:
  // C: of `cSize` (a tmpfs size, "256m"): the box takes its size from the
  // drive, and a test must never fill the machine's disk.
  void PrepareMachine(const char* cSize) {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "the machine needs root and FUSE";
    m_c = m_machine.makeFolder("drives/C");
    ASSERT_EQ(::mount("tmpfs", m_c.c_str(), "tmpfs", 0, (std::string("size=") + cSize + ",mode=0700").c_str()), 0)
        << std::strerror(errno);
    m_cMounted = true;
    m_key = m_machine.folder() + "/keys/key.img";
    std::filesystem::create_directories(m_machine.folder() + "/keys");
    std::ofstream(m_machine.folder() + "/console_user") << "lvuser\n";
    // The set-up's backup goes beside the program, as installed.
    m_programFolder = m_machine.makeFolder("Program Files/Lockvane");
    module::SetFileNameForTests((m_programFolder + "/Lockvane4").c_str());
    ASSERT_TRUE(Machine("install-path '" + m_programFolder + "'"));
    ASSERT_TRUE(Machine("add-folder C '" + m_c + "' --type fixed --label System"));
    ASSERT_TRUE(Machine("create-key '" + m_key + "' --letter K --unplugged"));
    ASSERT_TRUE(m_vdisk.start(LV_VDISKDRIVERD, {}, vdiskdriver::DriverSocketPath()));
    ASSERT_TRUE(m_filter.start(LV_FILTERDRIVERD, {}, filterdriver::PortSocketPath()));
  }

  void TearDown() override {
    if (char letter = MountedBoxLetter()) QM_VirtualDiskUmount(letter, 1);
    m_filter.stop();
    m_vdisk.stop();
    if (m_cMounted) ::umount2(m_c.c_str(), MNT_DETACH);
    module::SetFileNameForTests("");
  }

  testing::TempMachine m_machine;
  std::string m_c;
  bool m_cMounted = false;
  std::string m_key;
  std::string m_programFolder;
  testing::DaemonProcess m_vdisk;
  testing::DaemonProcess m_filter;
};

}  // namespace lockvane::mainapp::test
