/*
 * These tests drive CVDiskCreateDlg against a FakeControls window, covering icons, texts, tips,
 * service buttons, window height, the letter list, and how each command ends the window. The
 * fixture installs a free-letter callback that reads freeLetters on every call, runs InitDialog,
 * then lists a local disk as item 3 and the cloud item. Show replays what the Create command does
 * before the user picks a disk, so a change to freeLetters or a service state takes effect at the
 * next Show.
 */
#include "mainapp/dialogs/vdisk_create_dialog.h"

#include <cstring>

#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/dialogs/tests/fake_controls.h"

namespace lockvane::mainapp::test {
namespace {

using CreateDialogTest = DialogTest;

class VDiskCreateDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The array is zeroed and the free letters copied in, so the first zero marks the end of the
    // list.
    dialog.SetFreeLetters([this](char letters[26]) {
      std::memset(letters, 0, 26);
      std::memcpy(letters, freeLetters.data(), freeLetters.size());
    });
    dialog.InitDialog(window);
    dialog.ResetDisks();
    dialog.AddDisk(u"Disk [D:]", 3);
    dialog.AddDisk(u"Cloud Safetybox", kCloudItem);
  }
  // As the Create command shows it, then the user picks disk item `index`.
  void Show(int index) {
    dialog.UpdateTexts();
    dialog.UpdateCloudButtonTips();
    window.Choose(IDC_CREATE_DISK_COMBO, index);
    dialog.OnSelectionChange(IDC_CREATE_DISK_COMBO);
    // The chosen item is reset to kCloudItem at each showing, after the selection change.
    dialog.SetChosenItem(kCloudItem);
  }
  // States 0 to 8 map to consecutive buttons starting at IDC_CREATE_CLOUD_FIRST. State 9 maps to
  // the separate Baidu button.
  static int CloudButton(int state) { return state < 9 ? IDC_CREATE_CLOUD_FIRST + state : IDC_CREATE_BAIDU; }

  std::string freeLetters = "EFZ";
  CVDiskCreateDlg dialog;
  FakeControls window{VDiskCreateDialogTemplate()};
};

// Customize has icon 200. Cloud button i has 201 + 2i and 202 + 2i, so button 8 has 217 and 218,
// and Baidu continues with 219 and 220.
TEST_F(VDiskCreateDialogTest, ButtonsGetTheirIconsAndTextsTheirLanguage) {
  EXPECT_EQ(window.at(IDC_CREATE_CUSTOMIZE).icons[0], 200);
  EXPECT_EQ(window.at(IDC_CREATE_CUSTOMIZE).icons[2], 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(window.at(IDC_CREATE_CLOUD_FIRST + i).icons[0], 201 + 2 * i);
    EXPECT_EQ(window.at(IDC_CREATE_CLOUD_FIRST + i).icons[1], 0);
    EXPECT_EQ(window.at(IDC_CREATE_CLOUD_FIRST + i).icons[2], 202 + 2 * i);
  }
  EXPECT_EQ(window.at(IDC_CREATE_BAIDU).icons[0], 219);
  EXPECT_EQ(window.at(IDC_CREATE_BAIDU).icons[2], 220);
  for (int id = IDC_CREATE_CUSTOMIZE; id <= IDC_CREATE_BAIDU; ++id) {
    EXPECT_FALSE(window.at(id).buttonLook.border) << id;
  }

  Show(0);
  EXPECT_EQ(window.caption, u"Create a safetybox");
  EXPECT_EQ(window.at(IDC_CREATE_GROUP).text, u"Select a disk to create a Safetybox :");
  EXPECT_EQ(window.at(IDC_CREATE_LETTER_LABEL).text, u"Safetybox drive letter :");
  EXPECT_EQ(window.at(IDC_CREATE_CUSTOMIZE).text, u"Customize");
  EXPECT_EQ(window.at(IDC_CREATE_CLOUD_FIRST).text, u"Dropbox");
  EXPECT_EQ(window.at(IDC_CREATE_BAIDU).text, u"Baidu");
  for (int id = IDC_CREATE_CLOUD_FIRST; id <= IDC_CREATE_CLOUD_LAST; ++id) EXPECT_FALSE(window.at(id).text.empty()) << id;
}

// A service with state 0 gets the install tip and is disabled. States 1 and 2 are enabled with no
// tip.
TEST_F(VDiskCreateDialogTest, ServicesWithoutTheirClientCarryTheInstallTip) {
  const BYTE states[10] = {0, 1, 2, 0, 1, 1, 2, 0, 0, 0};
  for (int i = 0; i < 10; ++i) dialog.SetServiceState(i, states[i]);
  Show(1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(window.at(CloudButton(i)).tip, states[i] == 0 ? English(3280) : u"") << i;
    EXPECT_EQ(window.at(CloudButton(i)).enabled, states[i] != 0) << i;
  }
  EXPECT_EQ(window.at(IDC_CREATE_CUSTOMIZE).tip, English(3281));

  // A client installed since: the tip goes at the next showing.
  dialog.SetServiceState(0, 1);
  Show(1);
  EXPECT_EQ(window.at(IDC_CREATE_CLOUD_FIRST).tip, u"");
}

// The cloud form is 428 pixels high and the compact one 180. OK sits at 230 - 90 = 140 and Cancel
// at 240. Both are at y = height - 44, so 136 or 384.
TEST_F(VDiskCreateDialogTest, TheCloudChoiceGrowsTheWindowAndALocalDiskShrinksItAgain) {
  for (int i = 0; i < 10; ++i) dialog.SetServiceState(i, 1);
  const struct {
    int disk;
    bool cloud;
    int height;
  } steps[] = {{0, false, 180}, {1, true, 428}, {0, false, 180}};
  for (const auto& s : steps) {
    Show(s.disk);
    EXPECT_EQ(window.clientHeight, s.height);
    EXPECT_EQ(window.at(IDOK).enabled, !s.cloud);
    EXPECT_EQ(window.at(IDC_CREATE_CUSTOMIZE).visible, s.cloud);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(window.at(CloudButton(i)).visible, s.cloud);
    // OK and Cancel centred in the bottom row with a 16-pixel margin.
    EXPECT_EQ(window.at(IDOK).x, 460 / 2 - 80 - 10);
    EXPECT_EQ(window.at(IDCANCEL).x, 460 / 2 + 10);
    EXPECT_EQ(window.at(IDOK).y, s.height - 28 - 16);
    EXPECT_EQ(window.at(IDCANCEL).y, s.height - 28 - 16);
  }
  EXPECT_EQ(dialog.fullHeight(), 428);
  EXPECT_EQ(dialog.compactHeight(), 180);
}

// Auto comes first and stands for letter 0, so index 2 is 'F'. The list is rebuilt from
// freeLetters at every showing.
TEST_F(VDiskCreateDialogTest, TheLetterListStartsOnAutoAndHoldsTheLettersFreeNow) {
  Show(0);
  EXPECT_EQ(window.ItemTexts(IDC_CREATE_LETTER_COMBO), (std::vector<std::u16string>{u"Auto", u"E:", u"F:", u"Z:"}));
  EXPECT_EQ(window.at(IDC_CREATE_LETTER_COMBO).selection, 0);
  EXPECT_EQ(dialog.SelectedLetter(), 0);
  window.Choose(IDC_CREATE_LETTER_COMBO, 2);
  EXPECT_EQ(dialog.SelectedLetter(), 'F');

  freeLetters = "G";
  Show(0);
  EXPECT_EQ(window.ItemTexts(IDC_CREATE_LETTER_COMBO), (std::vector<std::u16string>{u"Auto", u"G:"}));
  EXPECT_EQ(dialog.SelectedLetter(), 0);
}

// State 1 ends with IDOK and item 26 plus the index: 26 for service 0, 34 for service 8, and 254
// for Baidu. State 2 keeps the window open, shows one unowned MB_OK box, and leaves the item at
// 255. State 0 does nothing.
TEST_F(VDiskCreateDialogTest, WhatEachServiceButtonDoesByItsState) {
  const struct {
    int stateIndex;
    BYTE state;
    bool ends;
    int chosen;
    bool tellsItExists;
  } cases[] = {
      {0, 1, true, 26, false}, {8, 1, true, 34, false}, {3, 2, false, 255, true},
      {5, 0, false, 255, false}, {9, 1, true, 254, false}, {9, 2, false, 255, true},
  };
  for (const auto& c : cases) {
    CVDiskCreateDlg d;
    FakeControls w{VDiskCreateDialogTemplate()};
    d.SetFreeLetters([](char letters[26]) { std::memset(letters, 0, 26); });
    d.InitDialog(w);
    d.SetServiceState(c.stateIndex, c.state);
    d.SetChosenItem(kCloudItem);
    d.OnCommand(CloudButton(c.stateIndex));
    EXPECT_EQ(w.ended.has_value(), c.ends) << c.stateIndex;
    if (c.ends) {
      EXPECT_EQ(w.ended, IDOK);
    }
    EXPECT_EQ(d.chosenItem(), c.chosen) << c.stateIndex;
    ASSERT_EQ(w.boxes.size(), c.tellsItExists ? 1u : 0u);
    if (c.tellsItExists) {
      EXPECT_EQ(w.boxes[0].text, u"This Cloud Safetybox has been created ");
      EXPECT_EQ(w.boxes[0].caption, u"");
      EXPECT_EQ(w.boxes[0].type, MB_OK);
      EXPECT_FALSE(w.boxes[0].owned);
    }
  }
}

// Customize overrides the 30 set just before, ending with kCloudItem.
TEST_F(VDiskCreateDialogTest, CustomizeEndsWithTheCustomItem) {
  Show(1);
  dialog.SetChosenItem(30);
  dialog.OnCommand(IDC_CREATE_CUSTOMIZE);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(dialog.chosenItem(), kCloudItem);
  EXPECT_EQ(dialog.SelectedDiskItem(), kCloudItem);
}

// OK is disabled in the cloud form, so Enter there is ignored.
TEST_F(VDiskCreateDialogTest, OkEndsOnlyWhileItIsEnabled) {
  Show(1);
  dialog.OnCommand(IDOK);  // Enter in the cloud form
  EXPECT_FALSE(window.ended.has_value());
  Show(0);
  dialog.OnCommand(IDOK);
  EXPECT_EQ(window.ended, IDOK);
  EXPECT_EQ(dialog.SelectedDiskItem(), 3);
}

TEST_F(VDiskCreateDialogTest, CancelEndsWithCancel) {
  Show(0);
  dialog.OnCommand(IDCANCEL);
  EXPECT_EQ(window.ended, IDCANCEL);
}

// With no disks, the selected item is -1 and the window stays compact with OK enabled.
TEST_F(VDiskCreateDialogTest, AnEmptyDiskListSelectsNothingAndStaysCompact) {
  dialog.ResetDisks();
  dialog.OnDiskSelectionChanged();
  EXPECT_EQ(dialog.SelectedDiskItem(), -1);
  EXPECT_EQ(window.clientHeight, 180);
  EXPECT_TRUE(window.at(IDOK).enabled);
}

// Disks, service states and letters set before InitDialog are carried into the window. The first
// disk is the cloud one, so the window opens at full height. The item goes back to kCloudItem even
// though 28 was set.
TEST_F(CreateDialogTest, AWindowMadeLaterStartsWithTheDisksAndTheFirstOneChosen) {
  CVDiskCreateDlg d;
  d.SetFreeLetters([](char letters[26]) {
    std::memset(letters, 0, 26);
    letters[0] = 'K';
  });
  d.AddDisk(u"Cloud Safetybox", kCloudItem);
  d.AddDisk(u"Disk [E:]", 4);
  d.SetServiceState(2, CLOUD_SERVICE_AVAILABLE);
  d.SetChosenItem(28);
  FakeControls w{VDiskCreateDialogTemplate()};
  d.InitDialog(w);
  EXPECT_EQ(w.ItemTexts(IDC_CREATE_DISK_COMBO), (std::vector<std::u16string>{u"Cloud Safetybox", u"Disk [E:]"}));
  EXPECT_EQ(w.at(IDC_CREATE_DISK_COMBO).selection, 0);
  EXPECT_EQ(w.caption, u"Create a safetybox");
  EXPECT_EQ(w.clientHeight, 428);
  EXPECT_TRUE(w.at(IDC_CREATE_CLOUD_FIRST + 2).enabled);
  EXPECT_EQ(w.at(IDC_CREATE_CLOUD_FIRST).tip, English(3280));
  EXPECT_EQ(w.ItemTexts(IDC_CREATE_LETTER_COMBO), (std::vector<std::u16string>{u"Auto", u"K:"}));
  EXPECT_EQ(d.chosenItem(), kCloudItem);
}

}  // namespace
}  // namespace lockvane::mainapp::test
