/*
 * Sets the welcome window's texts and looks and routes its two commands to the owner's callbacks.
 * The title's two numbers come from WelcomeVersion reading kProgramVersionText.
 */
#include "mainapp/dialogs/welcome_dialog.h"

#include <cstdlib>

#include "mainapp/dialogs/templates/welcome_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kTitleBlue = 0x00EECE8C;  // RGB(140, 206, 238)

// Marks the colour as set, so every control styled through this helper gets an explicit colour
// along with the given size and face.
StaticLook Look(std::uint32_t colour, int pointSize, const std::u16string& face) {
  StaticLook look;
  look.colour = colour;
  look.hasColour = true;
  look.pointSize = pointSize;
  look.face = face;
  return look;
}

}  // namespace

void WelcomeVersion(const char* versionText, int* major, int* minor) {
  char* end = nullptr;
  const long first = std::strtol(versionText, &end, 10);
  long second = 0;
  if (end != nullptr && *end == '.') second = std::strtol(end + 1, nullptr, 10);
  if (first <= 0 || second <= 0) {
    *major = 4;
    *minor = 2;
    return;
  }
  *major = static_cast<int>(first);
  *minor = static_cast<int>(second);
}

CWelcomeDlg::CWelcomeDlg(Owner owner) : DialogLogic(IDD_WELCOME), m_owner(std::move(owner)) {}

void CWelcomeDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetIcons(IDC_WELCOME_START, 0, IDI_WELCOME_START, 0, IconAlignment::Fill);
  c.SetCaption(u"");
  c.SetText(IDC_WELCOME_START, Text(IDS_START_USE));
  c.SetLook(IDC_WELCOME_START, Look(kWhite, 0, u""));  // on the picture, black text turns white
  const std::u16string face = Text(IDS_WELCOME_FONT);
  c.SetText(IDC_WELCOME_BLURB, Text(IDS_APP_BLURB));
  c.SetLook(IDC_WELCOME_BLURB, Look(kWhite, 11, face));
  c.SetText(IDC_WELCOME_GET_APP, Text(IDS_GET_APP));
  StaticLook link = Look(kWhite, 10, face);
  link.underline = true;
  link.link = true;
  c.SetLook(IDC_WELCOME_GET_APP, link);
  int major = 0;
  int minor = 0;
  WelcomeVersion(kProgramVersionText, &major, &minor);
  c.SetText(IDC_WELCOME_TITLE, FormatText(IDS_WELCOME_TITLE, major, minor));
  StaticLook title = Look(kTitleBlue, 14, face);
  title.italic = true;
  c.SetLook(IDC_WELCOME_TITLE, title);
}

void CWelcomeDlg::OnCommand(int id) {
  if (id == IDC_WELCOME_GET_APP) {
    // An empty callback is skipped, and either way the window stays open.
    if (m_owner.openGetApp) m_owner.openGetApp();
  } else if (id == IDC_WELCOME_START) {
    // The main window is requested before this dialog ends.
    if (m_owner.showMainWindow) m_owner.showMainWindow();
    controls().EndDialog(IDOK);
  }
  // IDOK and IDCANCEL (Enter, Esc) do nothing.
}

}  // namespace lockvane::mainapp
