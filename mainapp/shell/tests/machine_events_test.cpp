// Drive and session events reach the console window as its messages.
#include "mainapp/shell/machine_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "mainapp/shell/shell_ids.h"
#include "platform/drives/drive_table.h"
#include "platform/sessions/sessions.h"
#include "testsupport/temp_machine.h"

namespace lockvane::shell {
namespace {

// Each change is made first and only then picked up by a single Poll. The K: drive is added and
// two session events are raised, so three messages are expected in order: drive arrival, power
// resume, then logon. Removing the drive afterwards must give one message on its own.
TEST(MachineEvents, DrivesAndSessionsBecomeWindowMessages) {
  // Gives the test its own machine folder. The drive's host folder is created under it.
  testing::TempMachine machine;
  struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Received> received;
  // Records each message the window receives in arrival order, so the test can check both the
  // order and the values.
  HWND window = lockvane::window::CreateMessageWindow([&](UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({message, wParam, lParam});
    return LRESULT{0};
  });
  MachineEvents events(window);
  // Nothing has changed yet, so there is nothing to post and Poll reports false.
  EXPECT_FALSE(events.Poll());

  const std::string folder = machine.folder() + "/k";
  std::filesystem::create_directories(folder);
  lockvane::drives::DriveRecord key;
  key.letter = 'K';
  key.type = 2;  // DRIVE_REMOVABLE
  key.fileSystem = "FAT32";
  key.hostFolder = folder;
  ASSERT_TRUE(lockvane::drives::AddDrive(key));
  ASSERT_TRUE(sessions::RaiseSessionEvent(sessions::SessionEvent::kPowerResume));
  ASSERT_TRUE(sessions::RaiseSessionEvent(sessions::SessionEvent::kSessionLogon));
  // Poll returns true once it has posted something. The messages only reach the callback after
  // PumpMessages runs.
  EXPECT_TRUE(events.Poll());
  lockvane::window::PumpMessages(window);
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].message, WM_DEVICECHANGE);
  EXPECT_EQ(received[0].wParam, DBT_DEVICEARRIVAL);
  // The drive is given as a bit mask indexed by letter. 'K' - 'A' is 10, so the expected lParam is
  // 1 << 10 = 1024.
  EXPECT_EQ(received[0].lParam, 1 << ('K' - 'A'));
  EXPECT_EQ(received[1].message, WM_POWERBROADCAST);
  EXPECT_EQ(received[1].wParam, PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(received[2].message, WM_WTSSESSION_CHANGE);
  EXPECT_EQ(received[2].wParam, WTS_SESSION_LOGON);

  // Cleared so the removal's single message is checked alone.
  received.clear();
  ASSERT_TRUE(lockvane::drives::RemoveDrive('K'));
  EXPECT_TRUE(events.Poll());
  lockvane::window::PumpMessages(window);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].wParam, DBT_DEVICEREMOVECOMPLETE);
  lockvane::window::CloseMessageWindow(window);
}

}  // namespace
}  // namespace lockvane::shell
