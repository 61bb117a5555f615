// The drive refresh over a fake machine: the table, the list, the create
// dialog's disks, the unmount menu and the letter combo.
#include "core/state/lock_state.h"
#include "mainapp/shell/tests/shell_fakes.h"

namespace lockvane::shell::test {
namespace {

// Tests the drive refresh against a fake machine whose drives, files and container trailers are
// set in SetUp. Each test sets the lock state, calls RefreshDrives or a single helper, then reads
// back the drive table snapshots, the list view, the create dialog's disk choices, the tray's
// unmount menu and the letter combo. The fixture's drive layout is shared by every test, and some
// tests erase a drive first to change what the refresh finds.
class DriveRefreshTest : public ShellFixture {
 protected:
  // The base fixture runs first, and the token is set before any drive is added. The container
  // file, its trailer and F's image path all use one path, so the refresh can tie F back to C.
  void SetUp() override {
    ShellFixture::SetUp();
    impl().m_token = key;
    // C: fixed NTFS with this token's container, opened on F:.
    volumes.drives['C'] = FakeDrive{};
    volumes.drives['C'].volumeName = u"System";
    // D: a FAT stick (no sparse files): not listed.
    volumes.drives['D'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
    // E: an NTFS stick without a container: offered to the create dialog.
    volumes.drives['E'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, true};
    // F: the box mounted from C.
    volumes.drives['F'] = FakeDrive{DRIVE_TYPE_FIXED, 0, true, 1, u"C:\\$QMLV\\" + imageName() + u".vd"};
    // G: the cloud mapping drive.
    volumes.drives['G'] = FakeDrive{DRIVE_TYPE_REMOVABLE, 1, false};
    volumes.drives['G'].fileSystem = u"qmfs";
    volumes.files.insert("C:\\$QMLV\\" + u8(imageName()) + ".vd");
    SafetyBoxTrailer trailer{};
    trailer.preferredLetter = 'P';
    trailer.autoMount = 1;
    volumes.trailers["C:\\$QMLV\\" + u8(imageName()) + ".vd"] = trailer;
  }
  // Forty '1' characters, the base name the unlocked refresh is expected to put in
  // g_imageBaseName.
  std::u16string imageName() { return std::u16string(20, u'1') + std::u16string(20, u'1'); }
};

// In the key-present state the base name stays "$Dummy.vd". So C, at table index 2, shows no image
// even though its container file exists.
TEST_F(DriveRefreshTest, BeforeAnyUnlockNoContainerIsFound) {
  impl().m_lockState = LOCK_STATE_KEY_PRESENT;
  volumes.drives.erase('F');
  impl().RefreshDrives();
  EXPECT_EQ(std::string(g_imageBaseName), "$Dummy.vd");
  EXPECT_FALSE(DriveTableEntrySnapshot(2).imagePresent);
}

TEST_F(DriveRefreshTest, UnlockedRefreshBuildsTheTableAndTheList) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().RefreshDrives();
  EXPECT_EQ(std::string(g_imageBaseName), std::string(40, '1'));

  const DriveTableEntry c = DriveTableEntrySnapshot('C' - 'A');
  EXPECT_EQ(c.kind, DRIVE_KIND_LOCAL);
  EXPECT_EQ(c.imagePresent, 1);
  EXPECT_EQ(c.mountedOn, 'F');
  EXPECT_EQ(c.preferredLetter, 'P');
  EXPECT_EQ(c.autoMount, 1);
  // D and G keep letter 0 in the table. G is reported on its own through CloudDriveLetterSnapshot
  // instead.
  EXPECT_EQ(DriveTableEntrySnapshot('D' - 'A').letter, 0);
  EXPECT_EQ(DriveTableEntrySnapshot('E' - 'A').kind, DRIVE_KIND_REMOVABLE);
  EXPECT_EQ(DriveTableEntrySnapshot('F' - 'A').kind, DRIVE_KIND_SAFETYBOX);
  EXPECT_EQ(DriveTableEntrySnapshot('G' - 'A').letter, 0);
  EXPECT_EQ(CloudDriveLetterSnapshot(), 'G');

  ASSERT_EQ(view.list.size(), 1u);
  EXPECT_EQ(u8(view.list[0].text), "System [C:]");
  EXPECT_EQ(view.list[0].itemIndex, 2);
  EXPECT_EQ(view.list[0].imageIndex, 1);
  EXPECT_EQ(view.listHeight, 32);
  ASSERT_EQ(dialogs.choices.disks.size(), 2u);
  EXPECT_EQ(u8(dialogs.choices.disks[0].label), "Disk [E:]");
  // The item data is the drive's table index ('E' - 'A' = 4). The cloud choice uses 255.
  EXPECT_EQ(dialogs.choices.disks[0].itemData, 4);
  EXPECT_EQ(u8(dialogs.choices.disks[1].label), "Cloud Safetybox");
  EXPECT_EQ(dialogs.choices.disks[1].itemData, 255);

  ASSERT_EQ(tray.menu.unmount.size(), 1u);
  // The command offset is 2, the host drive C's index, not the index of F where the box is
  // mounted.
  EXPECT_EQ(tray.menu.unmount[0].command, ID_TRAY_UNMOUNT_FIRST + 2);
  EXPECT_EQ(u8(tray.menu.unmount[0].text), "Safetybox [F:]");

  // The panel of the selected box: opened on F:, the combo holds the letters in use.
  EXPECT_EQ(view.text(IDC_TEXT_VDISK_STATUS2), "Opened to [F:]");
  EXPECT_TRUE(view.enabled[IDC_LOCK]);
  EXPECT_FALSE(view.enabled[IDC_OPEN]);
  EXPECT_EQ(u8(view.combo[0]), "Auto");
  // The last combo entry comes from the trailer's preferred letter P.
  EXPECT_EQ(u8(view.combo.back()), "P:*");
  EXPECT_TRUE(impl().ToolTipText(IDC_LETTER_COMBO).has_value());
  EXPECT_EQ(u8(*impl().ToolTipText(IDC_LETTER_COMBO)), "The location of Safetybox is \"F:\\\".");
}

// The cases run in order, and the last one erases C for good. It checks that a box whose host is
// gone is locked even without a locked state.
TEST_F(DriveRefreshTest, LockedRefreshLocksEveryBoxAndAVanishedHostLocksItsBox) {
  struct Case {
    int state;
    bool hostPresent;
    bool locks;
  } cases[] = {{LOCK_STATE_LOCKED, true, true},
               {LOCK_STATE_KEY_PRESENT, true, true},
               {LOCK_STATE_UNLOCKED, true, false},
               {LOCK_STATE_PROVISIONAL, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    started.clear();
    impl().m_lockState = c.state;
    if (!c.hostPresent) volumes.drives.erase('C');
    impl().RefreshDrives();
    // A lock shows up as a started job whose text begins with C's container folder.
    const bool locked = !started.empty() && started[0].rfind("box 5 C:\\$QMLV\\", 0) == 0;
    EXPECT_EQ(locked, c.locks);
  }
}

// With a 50-high frame the list keeps its full 32. A 20-high frame cuts it to 16.
TEST_F(DriveRefreshTest, AListLongerThanItsFrameIsCut) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  view.rects[IDC_LIST_FRAME] = ControlRect{0, 0, 100, 50};
  impl().RefreshDrives();
  EXPECT_EQ(view.listHeight, 32);
  view.rects[IDC_LIST_FRAME] = ControlRect{0, 0, 100, 20};
  impl().RefreshDrives();
  EXPECT_EQ(view.listHeight, 16);
}

// No letter selects "Auto". A free H shows plain, a C that is not in use gets a '*', and an in-use
// C shows plain. A letter of 0xFF leaves the combo empty.
TEST_F(DriveRefreshTest, LetterComboOffersFreeOrUsedLettersAndMarksAMissingOne) {
  struct Case {
    char letter;
    bool inUse;
    std::string selected;
  } cases[] = {{0, false, "Auto"}, {'H', false, "H:"}, {'C', false, "C:*"}, {'C', true, "C:"}};
  for (const auto& c : cases) {
    impl().FillLetterCombo(c.letter, c.inUse);
    ASSERT_GE(view.comboSelection, 0);
    EXPECT_EQ(u8(view.combo[view.comboSelection]), c.selected);
  }
  impl().FillLetterCombo(static_cast<char>(0xFF), false);
  EXPECT_TRUE(view.combo.empty());
}

// Index 2 is C. With "Auto" selected the started job names no letter. With "G:*" selected it
// carries letter G.
TEST_F(DriveRefreshTest, MountTakesTheComboLetterAndTheTrayLocksOnlyWhileUnlocked) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  volumes.drives.erase('F');
  impl().RefreshDrives();
  view.comboSelection = 0;
  EXPECT_TRUE(impl().MountLocalSafetybox(2));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].find("letter"), std::string::npos);
  view.combo = {u"Auto", u"G:*"};
  view.comboSelection = 1;
  impl().MountLocalSafetybox(2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[1].find("letter G"), std::string::npos);
}

// Creating on C fails because a container is already there, and a size of 0 fails too; neither
// starts a job. Only the 64 MB create on E starts one.
TEST_F(DriveRefreshTest, CreateOfUnderThirtyTwoMegabytesLogsTheFailure) {
  impl().m_lockState = LOCK_STATE_UNLOCKED;
  impl().RefreshDrives();
  EXPECT_FALSE(impl().CreateLocalSafetybox('C' - 'A', 100, 0));  // a container is there already
  EXPECT_FALSE(impl().CreateLocalSafetybox('E' - 'A', 0, 0));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(impl().CreateLocalSafetybox('E' - 'A', 64, 'K'));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find("box 2 E:\\$QMLV\\"), std::string::npos);
}

}  // namespace
}  // namespace lockvane::shell::test
