// The custom controls on a real display: painted states, hover, clicks and
// the list's rows, over a dialog with a background picture.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include "mainapp/controls/icon_list_box.h"
#include "mainapp/controls/my_button.h"
#include "mainapp/controls/my_static.h"
#include "mainapp/controls/my_tab_ctrl.h"
#include "mainapp/resources/resources.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/string_table.h"
#include "testsupport/display_test.h"
#include "platform/mfc/wx_support.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpEvents;
using mfc::testing::PumpUntil;

constexpr int kTemplate = 64101;
constexpr int kHeaderButton = 20, kPanelButton = 21, kDisabledButton = 22, kLink = 23, kLabel = 24, kList = 25,
              kTabs = 26;

class ControlsDialog : public mfc::Dialog {
 public:
  ControlsDialog() : Dialog(kTemplate) {
    SetControlFactory(kHeaderButton, CMyButton::Factory());
    SetControlFactory(kPanelButton, CMyButton::Factory());
    SetControlFactory(kDisabledButton, CMyButton::Factory());
    SetControlFactory(kLink, CMyStatic::Factory());
    SetControlFactory(kLabel, CMyStatic::Factory());
    SetControlFactory(kList, CIconListBox::Factory());
    SetControlFactory(kTabs, CMyTabCtrl::Factory());
    MapCommand(kTabs, [this] { ++tabChanges; });
    MapCommand(kPanelButton, [this] { ++panelClicks; });
    MapCommand(kLink, [this] { ++linkClicks; });
    MapNotify(kList, mfc::LBN_SELCHANGE, [this] { ++selections; });
  }
  int panelClicks = 0, linkClicks = 0, selections = 0, tabChanges = 0;
  std::vector<wxBitmap> images;
  ListItemRecord records[3] = {{2, 0}, {3, 3}, {30, -1}};

 protected:
  BOOL OnInitDialog() override {
    SetBackgroundBitmap(171);
    auto* header = CMyButton::From(GetDlgItem(kHeaderButton));
    header->SetIcons(134, 133, 0);
    header->SetTransparentBackground(TRUE);
    header->SetBorderVisible(FALSE);
    auto* panel = CMyButton::From(GetDlgItem(kPanelButton));
    panel->SetIcons(142, 0, 144);
    panel->SetImageAlignment(ImageAlign::IconAbove);
    panel->SetTransparentBackground(TRUE);
    panel->SetBorderVisible(FALSE);
    auto* disabled = CMyButton::From(GetDlgItem(kDisabledButton));
    disabled->SetIcons(145, 0, 147);
    disabled->SetImageAlignment(ImageAlign::IconAbove);
    disabled->SetTransparentBackground(TRUE);
    disabled->SetBorderVisible(FALSE);
    GetDlgItem(kDisabledButton)->EnableWindow(FALSE);
    auto* link = CMyStatic::From(GetDlgItem(kLink));
    link->SetLinkMode(TRUE);
    link->SetFontStyle(FALSE, TRUE, FALSE);
    link->SetTextColor(RGB(0x78, 0x78, 0x78));
    for (int id = 150; id <= 155; ++id) images.push_back(mfc::LoadIconResource(id));
    auto* list = CIconListBox::From(GetDlgItem(kList));
    list->SetImageList(&images);
    auto* tabs = CMyTabCtrl::From(GetDlgItem(kTabs));
    tabs->InsertItem(0, u"General");
    tabs->InsertItem(1, u"Advanced");
    tabs->SetItemParam(1, RGB(128, 128, 128));
    const char16_t* texts[] = {u"Disk [C:]", u"USB [E:]", u"\u4e91\u7aef\u4fdd\u9669\u7bb1"};
    for (int i = 0; i < 3; ++i) {
      int row = list->AddString(texts[i]);
      list->SetItemData(row, reinterpret_cast<std::uintptr_t>(&records[i]));
    }
    return TRUE;
  }
};

const mfc::StringEntry kTexts[] = {{62001, "Controls"}, {62002, "Open"}, {62003, "Lock"},
                                   {62004, "Refresh (F5)"}, {62005, "Drive Type :"}};

class ControlsDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    mfc::AddStringTable(kTexts);
    using mfc::ControlKind;
    mfc::RegisterDialogTemplate({kTemplate, 61001, 720, 470,
                                 {{kHeaderButton, ControlKind::Button, {600, 12, 40, 40}},
                                  {kList, ControlKind::IconListBox, {16, 80, 304, 200}},
                                  {kLabel, ControlKind::Static, {352, 96, 200, 24}, 0, 61005},
                                  {kPanelButton, ControlKind::Button, {360, 300, 88, 72}, 0, 61002},
                                  {kDisabledButton, ControlKind::Button, {456, 300, 88, 72}, 0, 61003},
                                  {kLink, ControlKind::Static, {16, 296, 200, 24}, 0, 61004},
                                  {kTabs, ControlKind::Tab, {352, 140, 336, 120}}}});
  }
};

wxPoint centreOf(wxWindow* w) {
  wxRect r = w->GetScreenRect();
  return {r.x + r.width / 2, r.y + r.height / 2};
}

TEST_F(ControlsDisplay, ButtonsStaticsAndTheListPaintAndAnswerTheMouse) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(mfc::SW_SHOW);
  PumpEvents(300);
  wxUIActionSimulator input;

  // Hover lights the flat header button; leaving puts it out.
  auto* header = CMyButton::From(dialog.GetDlgItem(kHeaderButton));
  ASSERT_TRUE(header->HasImages());
  input.MouseMove(centreOf(header));
  PumpUntil([&] { return header->State().hover; }, 5000);
  EXPECT_TRUE(header->State().hover);
  mfc::testing::SaveScreenshot(dialog.WxWindow(), "controls_hover_en");
  input.MouseMove(centreOf(dialog.WxWindow()) + wxPoint(0, 200));
  PumpUntil([&] { return !header->State().hover; }, 5000);
  EXPECT_FALSE(header->State().hover);

  // A double click counts as two clicks; a disabled button takes none.
  wxWindow* panel = dialog.GetDlgItem(kPanelButton)->Window();
  input.MouseMove(centreOf(panel));
  PumpEvents(100);
  input.MouseDblClick();
  PumpUntil([&] { return dialog.panelClicks >= 2; }, 5000);
  EXPECT_EQ(dialog.panelClicks, 2);

  // The link's click reaches the dialog; its hot zone is the text's width.
  auto* link = CMyStatic::From(dialog.GetDlgItem(kLink));
  input.MouseMove(link->GetScreenPosition() + wxPoint(10, 10));
  PumpEvents(100);
  input.MouseClick();
  PumpUntil([&] { return dialog.linkClicks == 1; }, 5000);
  EXPECT_EQ(dialog.linkClicks, 1);
  EXPECT_TRUE(link->Measured());
  EXPECT_EQ(link->Zone().left, 0);
  EXPECT_LT(link->Zone().right, 200);

  // Rows: a click selects and notifies; the row under the mouse is framed and
  // the frame goes when the mouse leaves.
  auto* list = CIconListBox::From(dialog.GetDlgItem(kList));
  input.MouseMove(list->GetScreenPosition() + wxPoint(60, 16 + 32));
  PumpEvents(100);
  input.MouseClick();
  PumpUntil([&] { return dialog.selections == 1; }, 5000);
  EXPECT_EQ(list->GetCurSel(), 1);
  input.MouseMove(list->GetScreenPosition() + wxPoint(60, 180));  // below the last row
  PumpUntil([&] { return list->HoverRow() == 2; }, 5000);
  EXPECT_EQ(list->HoverRow(), 2);
  EXPECT_TRUE(list->HoverFramed());
  EXPECT_FALSE(mfc::testing::SaveScreenshot(dialog.WxWindow(), "controls_list_en").empty());
  input.MouseMove(centreOf(dialog.WxWindow()) + wxPoint(0, 200));
  PumpUntil([&] { return !list->HoverFramed(); }, 5000);
  EXPECT_FALSE(list->HoverFramed());
  EXPECT_EQ(list->HoverRow(), 2);
  // A click on the second tab selects it and tells the dialog.
  auto* tabs = CMyTabCtrl::From(dialog.GetDlgItem(kTabs));
  int x = 0;
  while (x < 300 && tabs->HitTest({x, 10}) != 1) x += 4;
  ASSERT_EQ(tabs->HitTest({x + 4, 10}), 1);
  input.MouseMove(tabs->GetScreenPosition() + wxPoint(x + 4, 10));
  PumpEvents(100);
  input.MouseClick();
  PumpUntil([&] { return dialog.tabChanges == 1; }, 5000);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(mfc::testing::SaveScreenshot(dialog.WxWindow(), "controls_tabs_en").empty());
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp

#include "mainapp/controls/picture_ex.h"

namespace lockvane::mainapp {
namespace {

constexpr int kPictureTemplate = 64102;
constexpr int kPicture = 30;

class PictureDialog : public mfc::Dialog {
 public:
  PictureDialog() : Dialog(kPictureTemplate) { SetControlFactory(kPicture, CPictureEx::Factory()); }
};

TEST(PictureExDisplay, TheAnimationsPlayOnTheWindowsTimerAndASecondStartStartsNothing) {
  RegisterMainProgramResources();
  mfc::RegisterDialogTemplate({kPictureTemplate, 0, 360, 150, {{kPicture, mfc::ControlKind::Custom, {10, 10, 10, 10}}}});
  PictureDialog dialog;
  ASSERT_TRUE(dialog.Create());
  CPictureEx* picture = CPictureEx::From(dialog.GetDlgItem(kPicture));
  ASSERT_NE(picture, nullptr);

  ASSERT_TRUE(picture->LoadFromResource(181));
  EXPECT_EQ(picture->GetSize(), wxSize(340, 130));  // the control takes the picture's size
  EXPECT_EQ(picture->FrameCount(), 24u);
  EXPECT_EQ(picture->StartDrawing(), FALSE);
  EXPECT_TRUE(picture->IsPlaying());
  EXPECT_EQ(picture->StartDrawing(), FALSE);
  dialog.ShowWindow(mfc::SW_SHOW);
  // Frame 0 stays a second, the closing frames a tenth each.
  EXPECT_TRUE(PumpUntil([&] { return picture->CurrentFrame() >= 3; }, 4000));
  EXPECT_FALSE(mfc::testing::SaveScreenshot(dialog.WxWindow(), "picture_181_en_playing").empty());

  ASSERT_TRUE(picture->LoadFromResource(180));
  EXPECT_EQ(picture->GetSize(), wxSize(50, 50));
  EXPECT_FALSE(picture->IsPlaying());  // a new load stops the old animation
  picture->StartDrawing();
  // Every delay is 0: a tenth of a second a frame, the 12 in about 1.2 s.
  EXPECT_TRUE(PumpUntil([&] { return picture->CurrentFrame() == 11; }, 4000));
  picture->UnloadPicture();
  EXPECT_FALSE(picture->IsPlaying());
  EXPECT_FALSE(picture->Canvas().IsOk());
  EXPECT_FALSE(picture->LoadFromResource(4242));
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp
