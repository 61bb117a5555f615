/*
 * Sets up two dialog pages, an about box and a page offering a companion app on three platforms,
 * by filling their controls in OnInitDialog and answering their commands in OnCommand. Web pages
 * open only through the OpenWebPage callback each page is given, and nothing opens when that
 * callback is empty. The app page hides its three pictures at start and arms a timer. When the
 * timer fires, the page builds a QR bitmap for each platform and shows each picture only if its
 * bitmap was built.
 */
#include "mainapp/dialogs/about_dialogs.h"

#include <cstring>

#include "mainapp/dialogs/qr_bitmap.h"
#include "mainapp/dialogs/templates/about_dialogs.h"
#include "mainapp/dialogs/welcome_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

const char16_t kMakerWebSite[] = u"https://www.quelmar.com/";
const char16_t kMakerRightsLine[] = u"Copyright (C) Quelmar Inc. All rights reserved.";
const char kAndroidMarketLink[] = "market://details?id=com.quelmar.lockvane.viewer";
const char16_t kAndroidStorePage[] = u"https://play.google.com/store/apps/details?id=com.quelmar.lockvane.viewer";
const char16_t kIPhoneStorePage[] = u"https://apps.apple.com/app/lockvane-viewer/id000000000";
const char16_t kWindowsPhoneStorePage[] = u"https://www.microsoft.com/store/apps/lockvane-viewer";

namespace {

constexpr int kQrTimer = 100;

// Serials are ANSI text of the key: each byte one character.
std::u16string widen(const char* text) {
  std::u16string out;
  // Reads at most 64 bytes and stops at the first NUL. Each byte goes through unsigned char before
  // widening, so a byte such as 0xE9 becomes the unit 0x00E9 instead of a negative value.
  for (std::size_t i = 0; i < 64 && text[i] != 0; ++i) out.push_back(static_cast<unsigned char>(text[i]));
  return out;
}

StaticLook colour(std::uint32_t rgb) {
  StaticLook look;
  look.colour = rgb;
  look.hasColour = true;
  return look;
}

// Groups one platform's control and string ids; row i of kPlatforms serves platform number i+1 in
// buildQrCode.
struct Platform {
  int title, titleText, picture, frame, button, buttonText;
};
constexpr Platform kPlatforms[] = {
    {IDC_APP_TITLE_ANDROID, IDS_APP_ANDROID, IDC_APP_QR_ANDROID, IDC_APP_FRAME_ANDROID, IDC_APP_STORE_ANDROID,
     IDS_APP_GOOGLE_PLAY},
    {IDC_APP_TITLE_IPHONE, IDS_APP_IPHONE, IDC_APP_QR_IPHONE, IDC_APP_FRAME_IPHONE, IDC_APP_STORE_IPHONE,
     IDS_APP_ITUNES},
    {IDC_APP_TITLE_WINPHONE, IDS_APP_WINDOWS_PHONE, IDC_APP_QR_WINPHONE, IDC_APP_FRAME_WINPHONE,
     IDC_APP_STORE_WINPHONE, IDS_APP_WP_STORE},
};

std::string narrow(const char16_t* text) {
  std::string out;
  // Keeps only the low 8 bits of each code unit.
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

}  // namespace

CAboutDlg::CAboutDlg(OpenWebPage open) : DialogLogic(IDD_ABOUT), m_open(std::move(open)) {}

void CAboutDlg::SetAboutDialogKeyInfo(const char* deviceSerial, const char* recordSerial, int tokenSource) {
  // Both buffers are cleared before copying, and strncpy copies at most size-1 bytes, so the last
  // byte always stays NUL. A null argument leaves its serial empty.
  std::memset(m_deviceSerial, 0, sizeof m_deviceSerial);
  std::memset(m_recordSerial, 0, sizeof m_recordSerial);
  if (deviceSerial != nullptr) std::strncpy(m_deviceSerial, deviceSerial, sizeof m_deviceSerial - 1);
  if (recordSerial != nullptr) std::strncpy(m_recordSerial, recordSerial, sizeof m_recordSerial - 1);
  m_source = tokenSource;
}

void CAboutDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_ABOUT_CAPTION));
  const std::u16string version = widen(kProgramVersionText);
  c.SetText(IDC_ABOUT_VERSION, FormatText(IDS_ABOUT_VERSION, version.c_str()));
  c.SetText(IDC_ABOUT_SERIAL, widen(m_deviceSerial));
  // Source 2 adds the backup-file line, and any nonzero source adds the original-dongle line
  // followed by the record serial. Source 0 leaves both lines blank.
  c.SetText(IDC_ABOUT_SOURCE, m_source == 2 ? Text(IDS_BACKUP_FILE_SOURCE) : u"");
  c.SetText(IDC_ABOUT_ORIGINAL, m_source != 0 ? Text(IDS_ORIGINAL_DONGLE) + widen(m_recordSerial) : u"");
  c.SetText(IDC_ABOUT_EMPTY, u"");
  c.SetText(IDC_ABOUT_NOTICE, Text(IDS_LEGAL_NOTICE));
  c.SetText(IDC_ABOUT_RIGHTS, kMakerRightsLine);
  StaticLook link = colour(0x00FF0000);  // RGB(0, 0, 255)
  link.underline = true;
  link.link = true;
  c.SetLook(IDC_ABOUT_LINK, link);
  c.Show(IDC_ABOUT_LINK, true);
  c.SetText(IDC_ABOUT_LINK, kMakerWebSite);
  c.SetText(IDOK, Text(IDS_OK));
}

void CAboutDlg::OnCommand(int id) {
  if (id == IDC_ABOUT_LINK) {
    if (m_open) m_open(kMakerWebSite);
  } else if (id == IDOK || id == IDCANCEL) {
    // Ends with the id that was pressed, so the caller can tell OK from Cancel. Any other command
    // is ignored.
    controls().EndDialog(id);
  }
}

CGetLockvaneAppDlg::CGetLockvaneAppDlg(OpenWebPage open) : DialogLogic(IDD_GET_APP), m_open(std::move(open)) {}

void CGetLockvaneAppDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_GET_APP_CAPTION));
  for (const Platform& p : kPlatforms) {
    c.SetText(p.title, Text(p.titleText));
    StaticLook bold = colour(0x00FFFFFF);  // on the dark picture
    c.SetLook(p.title, bold);
    c.SetIcons(p.button, 0, IDI_APP_STORE_BUTTON, 0, IconAlignment::Fill);
    c.SetText(p.button, Text(p.buttonText));
    c.SetLook(p.button, colour(0x00FFFFFF));
    c.Show(p.picture, false);
  }
  c.SetIcons(IDC_APP_CLOSE, 0, IDI_APP_CLOSE, 0, IconAlignment::Left);
  // The pictures stay hidden until OnTimer builds the codes, about 200 ms after the dialog starts.
  c.SetTimer(kQrTimer, 200);
}

void CGetLockvaneAppDlg::OnTimer(int id) {
  if (id != kQrTimer) return;
  // Killing the timer first makes the codes get built only once, even though the timer would
  // repeat.
  controls().KillTimer(kQrTimer);
  for (int platform = 1; platform <= 3; ++platform) buildQrCode(platform);
}

// The picture shows the code 6 pixels smaller than its frame, centred in it.
void CGetLockvaneAppDlg::buildQrCode(int platform) {
  DialogControls& c = controls();
  // Expects platform 1 to 3, because callers only pass that range; platform 2, for example, reads
  // kPlatforms[1].
  const Platform& p = kPlatforms[platform - 1];
  c.SetWaitCursor(true);
  const std::string content = platform == 1   ? std::string(kAndroidMarketLink)
                              : platform == 2 ? narrow(kIPhoneStorePage)
                                              : narrow(kWindowsPhoneStorePage);
  std::vector<std::uint8_t> bmp;
  std::uint8_t info[kBmpInfoHeaderSize] = {};
  std::vector<std::uint8_t> framed;
  // The code keeps a light quiet zone of its own: the window behind it is dark.
  if (BuildQrBitmap(content.c_str(), 1, &bmp, info) && AddQrQuietZone(bmp, kQrQuietModules, &framed, info)) {
    const int side = kQrFrameSide - 6;
    c.Show(p.picture, true);
    c.SetPicture(p.picture, framed.data(), framed.size(), side, side);
  }
  c.SetWaitCursor(false);
}

void CGetLockvaneAppDlg::OnCommand(int id) {
  if (id == IDCANCEL || id == IDC_APP_CLOSE) {
    // The close button and Cancel both end the dialog with IDCANCEL.
    controls().EndDialog(IDCANCEL);
    return;
  }
  const char16_t* page = id == IDC_APP_STORE_ANDROID    ? kAndroidStorePage
                         : id == IDC_APP_STORE_IPHONE   ? kIPhoneStorePage
                         : id == IDC_APP_STORE_WINPHONE ? kWindowsPhoneStorePage
                                                        : nullptr;
  // Ids that are not store buttons leave page null and do nothing.
  if (page != nullptr && m_open) m_open(page);
}

}  // namespace lockvane::mainapp
