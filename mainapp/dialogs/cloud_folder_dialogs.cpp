/*
 * Splits a '|'-separated folder list and drives two dialogs over it. CSelectSyncFolderPathDlg
 * lists only those folders the `exists` callback accepts, and lets the user take one of them.
 * CSetUserDefineCloudSafetyboxDlg checks a box name character by character and trims the folder.
 * It then passes the folder to the checkFolder service, which turns a SyncFolderCheck into the
 * text shown to the user. Each dialog stores its result only on the path that ends with IDOK, so
 * its getters return empty strings after a cancel.
 */
#include "mainapp/dialogs/cloud_folder_dialogs.h"

#include <clocale>
#include <cwctype>

#include "core/records/pc_settings.h"
#include "mainapp/dialogs/templates/cloud_folder_dialogs.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::mainapp {

namespace {

constexpr std::uint32_t kStepColour = 0x00B45A32;  // RGB(50, 90, 180)

// Character classes of Unicode, whatever the process's own locale is.
locale_t unicodeLocale() {
  // Created once, on first use, and kept for the life of the process. If newlocale fails it
  // returns (locale_t)0, and that null is kept, so IsBoxNameCharacter then refuses every character
  // above 0x7F.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::vector<std::u16string> SplitFolderList(const std::u16string& list) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  // Trace for "A||B|": "A" is taken, at becomes 2; the empty piece at 2 is skipped; "B" is taken
  // at 3, at becomes 5 and the loop ends. An empty list, or one with only bars, gives an empty
  // vector.
  while (at < list.size()) {
    std::size_t bar = list.find(u'|', at);
    if (bar == std::u16string::npos) bar = list.size();
    if (bar > at) out.push_back(list.substr(at, bar - at));
    at = bar + 1;
  }
  return out;
}

CSelectSyncFolderPathDlg::CSelectSyncFolderPathDlg(std::function<bool(const std::u16string&)> exists)
    : DialogLogic(IDD_SELECT_SYNC_FOLDER), m_exists(std::move(exists)) {}

// Without an `exists` callback no folder counts as existing, so the dialog closes at once.
std::vector<std::u16string> CSelectSyncFolderPathDlg::ExistingFolders() const {
  std::vector<std::u16string> out;
  for (const std::u16string& folder : SplitFolderList(m_list))
    if (m_exists && m_exists(folder)) out.push_back(folder);
  return out;
}

void CSelectSyncFolderPathDlg::OnInitDialog() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_CREATE_CAPTION));
  c.SetText(IDC_SYNC_FOLDER_LABEL, Text(IDS_SELECT_A_SYNC_FOLDER));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  c.ResetContent(IDC_SYNC_FOLDER_LIST);
  for (const std::u16string& folder : ExistingFolders()) c.AddString(IDC_SYNC_FOLDER_LIST, folder, 0);
  // The dialog ends from OnInitDialog with IDCANCEL, before any selection, so chosenFolder() stays
  // empty.
  if (c.GetCount(IDC_SYNC_FOLDER_LIST) == 0) {
    c.EndDialog(IDCANCEL);
    return;
  }
  c.SetCurSel(IDC_SYNC_FOLDER_LIST, 0);
}

void CSelectSyncFolderPathDlg::OnCommand(int id) {
  if (id == IDOK) {
    const int selected = controls().GetCurSel(IDC_SYNC_FOLDER_LIST);
    // With no selection (-1) the dialog still ends with IDOK, but the chosen folder is empty.
    m_chosen = selected >= 0 ? controls().GetItemText(IDC_SYNC_FOLDER_LIST, selected) : u"";
    controls().EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    controls().EndDialog(IDCANCEL);
  }
}

int SyncFolderProblemText(userfolders::SyncFolderCheck check) {
  using userfolders::SyncFolderCheck;
  // kOk gives 0, which callers read as "no problem"; the return after the switch also gives 0, for
  // a value outside the listed ones.
  switch (check) {
    case SyncFolderCheck::kOk: return 0;
    case SyncFolderCheck::kMissing: return IDS_SYNC_FOLDER_MISSING;
    case SyncFolderCheck::kLink: return IDS_SYNC_FOLDER_LINK;
    case SyncFolderCheck::kNotWritable: return IDS_SYNC_FOLDER_NOT_WRITABLE;
    case SyncFolderCheck::kInsideMachine: return IDS_SYNC_FOLDER_PROGRAMS_OWN;
    case SyncFolderCheck::kInsideBox: return IDS_SYNC_FOLDER_IN_BOX;
    case SyncFolderCheck::kNobody: return IDS_NOBODY_AT_CONSOLE;
  }
  return 0;
}

UserCloudServices UserCloudServices::Defaults() {
  UserCloudServices s;
  s.checkFolder = [](const std::u16string& folder) -> std::u16string {
    const int text = SyncFolderProblemText(userfolders::CheckConsoleUserSyncFolder(folder));
    // The text is loaded in the language currently set in g_language; an empty result lets onOK
    // accept the folder.
    return text != 0 ? LoadMainText(text, g_language) : std::u16string();
  };
  return s;
}

CSetUserDefineCloudSafetyboxDlg::CSetUserDefineCloudSafetyboxDlg(UserCloudServices services)
    : DialogLogic(IDD_USER_CLOUD_BOX), m_services(std::move(services)) {}

void CSetUserDefineCloudSafetyboxDlg::OnInitDialog() { updateTexts(); }

void CSetUserDefineCloudSafetyboxDlg::updateTexts() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_CREATE_CAPTION));
  c.SetText(IDC_USER_CLOUD_NOTICE, Text(IDS_USER_CLOUD_NOTICE));
  StaticLook step;
  step.colour = kStepColour;
  step.hasColour = true;
  // For the Baidu kind the first step shows the box's name, and the name field gets a fixed,
  // read-only text. Other kinds get a 32-character limit, the same limit onOK applies by
  // truncation.
  c.SetText(IDC_USER_CLOUD_STEP1, Text(m_kind == CLOUD_KIND_BAIDU ? IDS_CLOUD_BOX_NAME : IDS_CLOUD_STEP1));
  c.SetLook(IDC_USER_CLOUD_STEP1, step);
  c.SetText(IDC_USER_CLOUD_STEP2, Text(IDS_CLOUD_STEP2));
  c.SetLook(IDC_USER_CLOUD_STEP2, step);
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  if (m_kind == CLOUD_KIND_BAIDU) {
    c.SetText(IDC_USER_CLOUD_NAME, Text(IDS_BAIDU));
    c.SetReadOnly(IDC_USER_CLOUD_NAME, true);
  } else {
    c.LimitText(IDC_USER_CLOUD_NAME, 32);
  }
  c.SetText(IDC_USER_CLOUD_BROWSE, u"...");
  c.LimitText(IDC_USER_CLOUD_FOLDER, 260);
  c.SetFocus(IDC_USER_CLOUD_NAME);
}

void CSetUserDefineCloudSafetyboxDlg::OnCommand(int id) {
  if (id == IDC_USER_CLOUD_BROWSE) {
    std::u16string folder;
    // A missing browser service or a cancel leaves the folder field as it was.
    if (m_services.chooseFolder && m_services.chooseFolder(Text(IDS_FOLDERS), Text(IDS_SELECT_SYNC_FOLDER), &folder))
      controls().SetText(IDC_USER_CLOUD_FOLDER, folder);
  } else if (id == IDOK) {
    onOK();
  } else if (id == IDCANCEL) {
    controls().EndDialog(IDCANCEL);
  }
}

void CSetUserDefineCloudSafetyboxDlg::onOK() {
  DialogControls& c = controls();
  std::u16string name = c.GetText(IDC_USER_CLOUD_NAME);
  const std::u16string folder = c.GetText(IDC_USER_CLOUD_FOLDER);
  // Both fields are tested before any trimming, so a folder of just "\" gets past this check.
  if (name.empty() || folder.empty()) {
    c.MessageBox(Text(IDS_CLOUD_NAME_AND_FOLDER_NEEDED), u"", MB_ICONEXCLAMATION, true);
    return;
  }
  // The cut counts UTF-16 units. If the 32nd unit is the first half of a pair, that half is then
  // refused by the character check below.
  if (name.size() > 32) name.resize(32);
  for (char16_t ch : name) {
    if (!IsBoxNameCharacter(ch)) {
      c.MessageBox(Text(IDS_CLOUD_NAME_ALNUM), u"", MB_ICONERROR, true);
      return;
    }
  }
  const std::u16string trimmed = TrimFolderSeparator(folder);
  // With no checkFolder service the trimmed folder is accepted unchecked.
  if (m_services.checkFolder) {
    const std::u16string problem = m_services.checkFolder(trimmed);
    if (!problem.empty()) {
      c.MessageBox(problem, u"", MB_ICONERROR, true);
      return;
    }
  }
  // The results are stored only here, after every check has passed.
  m_name = name;
  m_folder = trimmed;
  c.EndDialog(IDOK);
}

bool IsBoxNameCharacter(char16_t c) {
  // Surrogate halves are always refused, so no character outside the Basic Multilingual Plane can
  // pass.
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // half of a pair: not a letter on its own
  // ASCII is decided without the locale: space, '_' and '-' are all refused. A value such as 0xE9
  // goes on to iswalnum_l.
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  locale_t locale = unicodeLocale();
  return locale != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), locale) != 0;
}

std::u16string TrimFolderSeparator(std::u16string folder) {
  // The size test keeps a lone "\" or "/". Only one separator goes, so "D:\Sync\\" becomes
  // "D:\Sync\".
  if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return folder;
}

}  // namespace lockvane::mainapp
