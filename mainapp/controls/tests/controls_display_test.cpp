// The custom controls on a real display: painted states, hover, clicks and
// the list's rows, over a dialog with a background picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <wx/dcmemory.h>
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
              kTabs = 26, kFillButton = 27;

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
    SetControlFactory(kFillButton, CMyButton::Factory());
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
                                  {kTabs, ControlKind::Tab, {352, 140, 336, 120}},
                                  {kFillButton, ControlKind::Button, {16, 392, 200, 60}}}});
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

// A filling icon (the welcome window's "Start use") stands at the button's
// top-left corner at its own size, however large the button: its picture
// (a 160 x 40 green pill) is where it is drawn and nowhere else.
TEST_F(ControlsDisplay, AFillingIconStandsAtTheCornerAtItsOwnSize) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  auto* button = CMyButton::From(dialog.GetDlgItem(kFillButton));
  ASSERT_TRUE(button->SetIcons(222, 0, 0));
  button->SetImageAlignment(ImageAlign::IconFill);
  button->SetBorderVisible(FALSE);
  dialog.ShowWindow(mfc::SW_SHOW);
  PumpEvents(200);
  const wxImage shot(wxString::FromUTF8(mfc::testing::SaveScreenshot(dialog.WxWindow(), "controls_fill_icon_en")),
                     wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(shot.IsOk());
  const wxRect area = button->GetRect();
  wxRect green;
  for (int y = area.y; y < area.GetBottom(); ++y) {
    for (int x = area.x; x < area.GetRight(); ++x) {
      const unsigned char* p = shot.GetData() + 3 * (y * shot.GetWidth() + x);
      if (p[1] > p[0] + 60 && p[1] > p[2] + 40) green = green.IsEmpty() ? wxRect(x, y, 1, 1) : green.Union({x, y, 1, 1});
    }
  }
  EXPECT_EQ(green, wxRect(area.GetPosition(), wxSize(160, 40)));
  dialog.DestroyWindow();
}

// The face fontconfig's own matcher picks for a name (the outside oracle).
std::string fcMatch(const std::string& face) {
  std::string command = "fc-match -f '%{family[0]}' '" + face + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// A face this machine lacks ("Arial" here) falls back to the closest
// installed face; size, weight, italic and underline stay. An installed face
// is taken as it is.
TEST_F(ControlsDisplay, AMissingFaceFallsBackToTheClosestAndKeepsTheFontsLook) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  auto* label = CMyStatic::From(dialog.GetDlgItem(kLabel));
  const char* faces[] = {"Arial", "Times New Roman", "Courier New", "DejaVu Serif", "No Such Face 42"};
  for (const char* face : faces) {
    SCOPED_TRACE(face);
    ASSERT_TRUE(label->SetFontStyle(TRUE, TRUE, TRUE));
    ASSERT_TRUE(label->SetFontSize(14));
    EXPECT_TRUE(label->SetFaceName(mfc::FromWx(face)));
    const wxFont font = label->GetFont();
    ASSERT_TRUE(font.IsOk());
    EXPECT_EQ(font.GetPointSize(), 14);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_TRUE(font.GetUnderlined());
    EXPECT_EQ(font.GetFaceName().utf8_string(), fcMatch(face));
  }
  dialog.DestroyWindow();
}

// A single-line link in a control taller than its text: the hand shows over
// the text where it is drawn (centred), not above it.
TEST_F(ControlsDisplay, ALinksHotZoneIsWhereItsCentredLineIsDrawn) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(mfc::SW_SHOW);
  PumpEvents(200);
  auto* link = CMyStatic::From(dialog.GetDlgItem(kLink));
  const int lineHeight = link->GetCharHeight();
  const int top = (link->GetClientSize().y - lineHeight) / 2;
  ASSERT_GT(top, 0);  // the text sits below the control's top
  wxUIActionSimulator input;
  const struct {
    int y;
    bool hand;
  } points[] = {{top - 1, false}, {top, true}, {top + lineHeight - 1, true}, {top + lineHeight, false}};
  for (const auto& p : points) {
    input.MouseMove(link->GetScreenPosition() + wxPoint(8, 0));  // leave the point first
    PumpEvents(50);
    input.MouseMove(link->GetScreenPosition() + wxPoint(10, p.y));
    EXPECT_TRUE(PumpUntil([&] { return link->GetCursor().IsOk() == p.hand; }, 2000)) << "y " << p.y;
  }
  EXPECT_EQ(link->Zone().top, top);
  dialog.DestroyWindow();
}

// The first row whose pixels differ from the background, -1 for none.
int firstInkRow(const wxImage& image, const wxRect& area) {
  const unsigned char* bg = nullptr;
  for (int y = area.y; y < area.GetBottom(); ++y) {
    for (int x = area.x; x < area.GetRight(); ++x) {
      const unsigned char* p = image.GetData() + 3 * (y * image.GetWidth() + x);
      if (bg == nullptr) bg = p;
      if (p[0] != bg[0] || p[1] != bg[1] || p[2] != bg[2]) return y - area.y;
    }
  }
  return -1;
}

// Rows draw their one line with its top at the row's text box (10 pixels
// down when the list has images); an empty list still shows the focus, as a
// focus rectangle over the first row's place, and hides it again.
TEST_F(ControlsDisplay, RowTextSitsInItsBoxAndAnEmptyListShowsTheFocus) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(mfc::SW_SHOW);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(dialog.WxWindow()));
  auto* list = CIconListBox::From(dialog.GetDlgItem(kList));
  list->SetCurSel(-1);
  PumpEvents(100);
  wxImage shot;
  shot.LoadFile(wxString::FromUTF8(mfc::testing::SaveScreenshot(dialog.WxWindow(), "controls_list_rows_en")),
                wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(shot.IsOk());
  // Row 0's text, and the same text drawn where the text box starts.
  const wxRect rows = list->GetRect();
  const int textLeft = rows.x + 40;
  const int screenTop = firstInkRow(shot, wxRect(textLeft, rows.y, rows.width - 40, kIconRowHeight));
  wxBitmap reference(rows.width - 40, kIconRowHeight);
  {
    wxMemoryDC dc(reference);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(list->GetFont());
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(mfc::ToWx(list->GetText(0)), 0, 10);
  }
  const wxImage drawn = reference.ConvertToImage();
  EXPECT_EQ(screenTop, firstInkRow(drawn, wxRect(0, 0, drawn.GetWidth(), drawn.GetHeight())));

  list->ResetContent();
  auto focusRectangle = [&](const std::string& name) {
    wxImage image(wxString::FromUTF8(mfc::testing::SaveScreenshot(dialog.WxWindow(), name)), wxBITMAP_TYPE_PNG);
    int dark = 0;
    for (int x = rows.x; x < rows.GetRight(); ++x) {
      if (image.GetRed(x, rows.y) < 80 && image.GetGreen(x, rows.y) < 80) ++dark;
    }
    return dark > rows.width / 4;  // a dotted line along the top
  };
  list->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return list->HasFocus(); }, 2000));
  EXPECT_TRUE(focusRectangle("controls_list_empty_focused_en"));
  dialog.GetDlgItem(kPanelButton)->Window()->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return !list->HasFocus(); }, 2000));
  EXPECT_FALSE(focusRectangle("controls_list_empty_en"));
  dialog.DestroyWindow();
}

// A list with rows shows the focus as a focus rectangle over the keyboard's
// row, so that Tab is seen to reach it, and hides it when the focus leaves.
TEST_F(ControlsDisplay, AListWithRowsShowsTheFocusOnItsCurrentRow) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(mfc::SW_SHOW);
  ASSERT_TRUE(mfc::testing::WaitForFocusIn(dialog.WxWindow()));
  auto* list = CIconListBox::From(dialog.GetDlgItem(kList));
  ASSERT_GT(list->GetCount(), 1);
  list->SetCurSel(1);
  const wxRect rows = list->GetRect();
  // A dotted line along the top of row 1, right of its icon (on the blue of
  // the selected row, dark pixels are only the line's).
  auto focusLine = [&](const std::string& name) {
    PumpEvents(100);
    wxImage image(wxString::FromUTF8(mfc::testing::SaveScreenshot(dialog.WxWindow(), name)), wxBITMAP_TYPE_PNG);
    const int y = rows.y + kIconRowHeight + 1;
    int dark = 0;
    for (int x = rows.x + 40; x < rows.GetRight() - 2; ++x) {
      if (image.GetRed(x, y) < 80 && image.GetGreen(x, y) < 80) ++dark;
    }
    return dark > (rows.width - 40) / 4;
  };
  list->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return list->HasFocus(); }, 2000));
  EXPECT_TRUE(focusLine("controls_list_row_focused_en"));
  dialog.GetDlgItem(kPanelButton)->Window()->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return !list->HasFocus(); }, 2000));
  EXPECT_FALSE(focusLine("controls_list_row_en"));
  dialog.DestroyWindow();
}

// The bounding box of the text's ink (dark, grey-toned pixels) in an area.
wxRect inkBox(const wxImage& image, const wxRect& area) {
  wxRect box;
  for (int y = area.y; y < area.GetBottom(); ++y) {
    for (int x = area.x; x < area.GetRight(); ++x) {
      const unsigned char* p = image.GetData() + 3 * (y * image.GetWidth() + x);
      const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      if (high >= 170 || high - low > 24) continue;
      box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
    }
  }
  return box;
}

// Each tab's text stands 5 pixels in from its tab's left and top, in its
// colour, whether the tab is the current one or not.
TEST_F(ControlsDisplay, TabTextStandsAtItsOffsetSelectedOrNot) {
  ControlsDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.ShowWindow(mfc::SW_SHOW);
  dialog.GetDlgItem(kPanelButton)->Window()->SetFocus();  // no focus cue over the text
  auto* tabs = CMyTabCtrl::From(dialog.GetDlgItem(kTabs));
  const char16_t* texts[] = {u"General", u"Advanced"};
  const std::intptr_t colours[] = {0, RGB(128, 128, 128)};
  // The same text drawn at (5, 5) of a tab of its own, on the tab's fill.
  auto expected = [&](int tab, const wxColour& fill) {
    const wxRect r = tabs->GetItemRect(tab);
    wxBitmap reference(r.width, r.height);
    wxMemoryDC dc(reference);
    dc.SetBackground(wxBrush(fill));
    dc.Clear();
    dc.SetFont(tabs->GetFont());
    dc.SetTextForeground(ToWxColour(TabTextColour(colours[tab])));
    dc.DrawText(mfc::ToWx(texts[tab]), 5, 5);
    dc.SelectObject(wxNullBitmap);
    return inkBox(reference.ConvertToImage(), wxRect(0, 0, r.width, r.height));
  };
  for (int current : {0, 1}) {
    tabs->SetCurSel(current);
    PumpEvents(200);
    const wxImage shot(wxString::FromUTF8(mfc::testing::SaveScreenshot(
                           dialog.WxWindow(), "controls_tabs_current" + std::to_string(current) + "_en")),
                       wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    for (int tab : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "tab " << tab << ", current " << current);
      wxRect r = tabs->GetItemRect(tab);
      r.Offset(tabs->GetPosition());
      const wxRect ink = inkBox(shot, r);
      const wxRect want = expected(tab, wxColour(shot.GetRed(r.x + 2, r.y + 2), shot.GetGreen(r.x + 2, r.y + 2),
                                                 shot.GetBlue(r.x + 2, r.y + 2)));
      ASSERT_FALSE(ink.IsEmpty());
      EXPECT_EQ(ink.GetPosition() - r.GetPosition(), want.GetPosition());
      EXPECT_EQ(ink.GetSize(), want.GetSize());
    }
  }
  dialog.DestroyWindow();
}

}  // namespace
}  // namespace lockvane::mainapp

#include <array>

#include "mainapp/controls/picture_ex.h"
#include "mainapp/resources/gif_writer.h"

namespace lockvane::mainapp {
namespace {

constexpr int kPictureTemplate = 64102;
constexpr int kPicture = 30;

class PictureDialog : public mfc::Dialog {
 public:
  PictureDialog() : Dialog(kPictureTemplate) { SetControlFactory(kPicture, CPictureEx::Factory()); }
};

// A window holding one picture control.
class PictureExDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMainProgramResources();
    mfc::RegisterDialogTemplate(
        {kPictureTemplate, 0, 360, 150, {{kPicture, mfc::ControlKind::Custom, {10, 10, 10, 10}}}});
    ASSERT_TRUE(dialog.Create());
    picture = CPictureEx::From(dialog.GetDlgItem(kPicture));
    ASSERT_NE(picture, nullptr);
  }
  void TearDown() override { dialog.DestroyWindow(); }

  PictureDialog dialog;
  CPictureEx* picture = nullptr;
};

TEST_F(PictureExDisplay, TheAnimationsPlayOnTheWindowsTimerAndASecondStartStartsNothing) {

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
}

// Off the screen (the control or its window hidden) the animation waits on
// its frame and takes no timer; shown again, it goes on from there.
TEST_F(PictureExDisplay, AnAnimationOffTheScreenWaitsAndGoesOnWhenShown) {
  ASSERT_TRUE(picture->LoadFromResource(180));
  dialog.ShowWindow(mfc::SW_SHOW);
  picture->StartDrawing();
  ASSERT_TRUE(PumpUntil([&] { return picture->CurrentFrame() >= 2; }, 4000));

  struct Case {
    const char* what;
    std::function<void(bool)> show;
  };
  const Case cases[] = {
      {"the window", [&](bool on) { dialog.ShowWindow(on ? mfc::SW_SHOW : mfc::SW_HIDE); }},
      {"the control", [&](bool on) { picture->Show(on); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.show(false);
    // The tick already due finds it hidden and stops.
    ASSERT_TRUE(PumpUntil([&] { return picture->IsPaused(); }, 2000));
    const std::size_t frame = picture->CurrentFrame();
    PumpEvents(500);  // five frames' time
    EXPECT_EQ(picture->CurrentFrame(), frame);
    EXPECT_TRUE(picture->IsPlaying());
    EXPECT_EQ(picture->StartDrawing(), FALSE);  // still one animation, not a second
    c.show(true);
    EXPECT_FALSE(picture->IsPaused());
    EXPECT_TRUE(PumpUntil([&] { return picture->CurrentFrame() != frame; }, 2000));
  }
}

}  // namespace
}  // namespace lockvane::mainapp

namespace lockvane::mainapp {
namespace {

// A GIF whose frames are each one colour (red) on a white screen; a frame
// that does not decode gets an LZW code size of 0.
struct TestFrame {
  int left, top, width, height;
  bool decodes;
};

std::vector<std::uint8_t> MakeGif(int width, int height, const std::vector<TestFrame>& frames) {
  std::array<std::array<int, 3>, 256> palette{};
  palette[0] = {255, 255, 255};
  palette[1] = {255, 0, 0};
  std::vector<gifgen::Frame> written;
  for (const TestFrame& f : frames) {
    gifgen::Frame frame;
    frame.pixels.assign(static_cast<std::size_t>(f.width * f.height), 1);
    frame.delay = 10;
    frame.left = f.left;
    frame.top = f.top;
    frame.width = f.width;
    frame.height = f.height;
    written.push_back(std::move(frame));
  }
  std::vector<std::size_t> imageDataAt;
  std::vector<std::uint8_t> gif = gifgen::EncodeGif(width, height, palette, written, &imageDataAt);
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (!frames[i].decodes) gif[imageDataAt[i]] = 0;
  return gif;
}

// What loads: a GIF shows while one of its frames decodes, and a single
// frame stands at its place on the file's screen, not at the corner.
TEST_F(PictureExDisplay, AGifLoadsWhenAFrameDecodesAndOneFrameKeepsItsPlace) {
  dialog.ShowWindow(mfc::SW_SHOW);

  const struct {
    const char* what;
    std::vector<TestFrame> frames;
    BOOL loads;
    BOOL still;  // StartDrawing draws a still picture
  } cases[] = {
      {"one frame", {{4, 3, 2, 2, true}}, TRUE, TRUE},
      {"one frame that does not decode", {{4, 3, 2, 2, false}}, FALSE, FALSE},
      {"two frames, neither decodes", {{4, 3, 2, 2, false}, {0, 0, 3, 3, false}}, FALSE, FALSE},
      {"two frames, the second decodes", {{0, 0, 3, 3, false}, {4, 3, 2, 2, true}}, TRUE, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> gif = MakeGif(10, 8, c.frames);
    ASSERT_EQ(picture->LoadFromMemory(gif), c.loads);
    if (!c.loads) {
      EXPECT_FALSE(picture->Canvas().IsOk());
      EXPECT_EQ(picture->StartDrawing(), FALSE);
      continue;
    }
    EXPECT_EQ(picture->GetSize(), wxSize(10, 8));  // the file's screen
    EXPECT_EQ(picture->StartDrawing(), c.still);
    // Red where the decoded frame is, the background around it.
    ASSERT_TRUE(PumpUntil(
        [&] {
          const wxImage canvas = picture->Canvas().ConvertToImage();
          return canvas.GetRed(4, 3) == 255 && canvas.GetGreen(4, 3) == 0;
        },
        2000));
    const wxImage canvas = picture->Canvas().ConvertToImage();
    for (const wxPoint at : {wxPoint(5, 4)}) EXPECT_EQ(canvas.GetGreen(at.x, at.y), 0) << at.x << "," << at.y;
    for (const wxPoint at : {wxPoint(0, 0), wxPoint(3, 3), wxPoint(6, 3), wxPoint(4, 5), wxPoint(9, 7)})
      EXPECT_NE(canvas.GetGreen(at.x, at.y), 0) << at.x << "," << at.y;
  }
  picture->UnloadPicture();
}

}  // namespace
}  // namespace lockvane::mainapp
