/*
 * Lets the user pick where a new safety box goes: a local disk with a drive letter or, when the
 * item with data 255 is selected, one of ten cloud service buttons or Customize. The disks and
 * service states live in members, so a window made later is filled from them. OnDestroy copies the
 * selection out, so the results can still be read after the window is gone. Each disk choice
 * rebuilds the letter list and switches between the full form with service buttons and a compact
 * form.
 */
#include "mainapp/dialogs/vdisk_create_dialog.h"

#include "core/cloud/cloud_service_names.h"
#include "core/records/pc_settings.h"
#include "core/system/system_utils.h"
#include "mainapp/dialogs/templates/vdisk_create_dialog.h"
#include "mainapp/strings/string_ids.h"
#include "platform/ui/message_box.h"

namespace lockvane::mainapp {

namespace {

// Service number for the tenth button, whose state is kept at index 9.
constexpr int kBaiduServiceNumber = 254;
constexpr int kButtonMargin = 16;

std::u16string ServiceName(int serviceNumber) {
  WCHAR name[32] = {};
  GetCloudServiceName(g_language, name, serviceNumber);
  return name;
}

}  // namespace

CVDiskCreateDlg::CVDiskCreateDlg()
    : DialogLogic(IDD_VDISK_CREATE), m_freeLetters([](char letters[26]) { ListDriveLetters(letters, 0); }) {}

void CVDiskCreateDlg::OnInitDialog() {
  const lockvane::mfc::DialogTemplate t = VDiskCreateDialogTemplate();
  const lockvane::mfc::Rect ok = lockvane::mfc::FindControl(t, IDOK)->rect;
  const lockvane::mfc::Rect firstCloud = lockvane::mfc::FindControl(t, IDC_CREATE_CLOUD_FIRST)->rect;
  m_width = t.width;
  m_fullHeight = t.height;
  // The compact form ends where the cloud buttons begin, the OK row in their place.
  m_compactHeight = firstCloud.y + ok.height + kButtonMargin;
  m_okHeight = ok.height;
  m_okWidth = ok.width;

  DialogControls& c = controls();
  c.SetIcons(IDC_CREATE_CUSTOMIZE, IDI_CUSTOMIZE, 0, 0, IconAlignment::Above);
  // The nine cloud buttons take icons in pairs from IDI_CLOUD_FIRST, and the tenth takes the pair
  // after them at +18 and +19.
  for (int i = 0; i < 9; ++i) {
    c.SetIcons(IDC_CREATE_CLOUD_FIRST + i, IDI_CLOUD_FIRST + 2 * i, 0, IDI_CLOUD_FIRST + 2 * i + 1, IconAlignment::Above);
  }
  c.SetIcons(IDC_CREATE_BAIDU, IDI_CLOUD_FIRST + 18, 0, IDI_CLOUD_FIRST + 19, IconAlignment::Above);
  // The service buttons light up under the mouse without a frame.
  for (int id = IDC_CREATE_CUSTOMIZE; id <= IDC_CREATE_BAIDU; ++id) c.SetButtonLook(id, ButtonLook{.border = false});
  c.ResetContent(IDC_CREATE_DISK_COMBO);
  // Disks added before this window existed are put into the list here.
  for (const auto& disk : m_disks) c.AddString(IDC_CREATE_DISK_COMBO, disk.first, disk.second);
  PrepareToShow();
}

void CVDiskCreateDlg::ResetDisks() {
  m_disks.clear();
  if (bound()) controls().ResetContent(IDC_CREATE_DISK_COMBO);
}

void CVDiskCreateDlg::AddDisk(const std::u16string& label, int itemData) {
  m_disks.emplace_back(label, itemData);
  if (bound()) controls().AddString(IDC_CREATE_DISK_COMBO, label, itemData);
}

void CVDiskCreateDlg::DisksRebuilt() {
  if (!bound()) return;
  if (controls().GetCount(IDC_CREATE_DISK_COMBO) > 0) {
    controls().SetCurSel(IDC_CREATE_DISK_COMBO, 0);
    OnDiskSelectionChanged();
  }
}

void CVDiskCreateDlg::PrepareToShow() {
  UpdateTexts();
  UpdateCloudButtonTips();
  if (controls().GetCount(IDC_CREATE_DISK_COMBO) > 0) controls().SetCurSel(IDC_CREATE_DISK_COMBO, 0);
  OnDiskSelectionChanged();
  // Reset after OnDiskSelectionChanged, so the chosen item is back to 255 whatever was picked at
  // the last showing.
  m_chosenItem = kCloudItem;
}

void CVDiskCreateDlg::UpdateTexts() {
  DialogControls& c = controls();
  c.SetCaption(Text(IDS_CREATE_CAPTION));
  c.SetText(IDC_CREATE_GROUP, Text(IDS_CREATE_SELECT_DISK));
  c.SetText(IDC_CREATE_LETTER_LABEL, Text(IDS_CREATE_LETTER_LABEL));
  c.SetText(IDOK, Text(IDS_OK));
  c.SetText(IDCANCEL, Text(IDS_CANCEL));
  c.SetText(IDC_CREATE_CUSTOMIZE, Text(IDS_CUSTOMIZE));
  for (int i = 0; i < 9; ++i) c.SetText(IDC_CREATE_CLOUD_FIRST + i, ServiceName(i));
  c.SetText(IDC_CREATE_BAIDU, ServiceName(kBaiduServiceNumber));
}

void CVDiskCreateDlg::UpdateCloudButtonTips() {
  DialogControls& c = controls();
  const std::u16string missing = Text(IDS_CLOUD_CLIENT_MISSING_TIP);
  for (int i = 0; i < 10; ++i) {
    const int id = i < 9 ? IDC_CREATE_CLOUD_FIRST + i : IDC_CREATE_BAIDU;
    // Only services whose client is absent get the missing-client tip; the others have it cleared,
    // since states can change between showings.
    c.SetToolTip(id, m_states[i] == CLOUD_SERVICE_ABSENT ? missing : std::u16string());
  }
  c.SetToolTip(IDC_CREATE_CUSTOMIZE, Text(IDS_CUSTOMIZE_TIP));
}

void CVDiskCreateDlg::OnDiskSelectionChanged() {
  DialogControls& c = controls();
  const int count = c.GetCount(IDC_CREATE_DISK_COMBO);
  const int selected = c.GetCurSel(IDC_CREATE_DISK_COMBO);
  // The cloud form is used only when something is selected and its item data is 255; an empty list
  // or no selection gives the compact form.
  const bool cloudMode = count > 0 && selected >= 0 && c.GetItemData(IDC_CREATE_DISK_COMBO, selected) == kCloudItem;

  c.ResetContent(IDC_CREATE_LETTER_COMBO);
  c.AddString(IDC_CREATE_LETTER_COMBO, Text(IDS_AUTO_LETTER), 0);
  // 27 zeroed bytes keep the list NUL-terminated even when the callback fills all 26.
  char letters[27] = {};
  m_freeLetters(letters);
  // Each free letter becomes an item such as "D:", after the "Auto" item at index 0.
  for (int i = 0; i < 26 && letters[i] != 0; ++i) {
    const char16_t item[] = {static_cast<char16_t>(letters[i]), u':', 0};
    c.AddString(IDC_CREATE_LETTER_COMBO, item, 0);
  }
  c.SetCurSel(IDC_CREATE_LETTER_COMBO, 0);

  for (int i = 0; i < 10; ++i) {
    const int id = i < 9 ? IDC_CREATE_CLOUD_FIRST + i : IDC_CREATE_BAIDU;
    c.Show(id, cloudMode);
    c.Enable(id, m_states[i] != CLOUD_SERVICE_ABSENT);
  }
  c.Show(IDC_CREATE_CUSTOMIZE, cloudMode);
  // OK is disabled in the cloud form, where a service button or Customize ends the dialog instead.
  c.Enable(IDOK, !cloudMode);
  const int height = cloudMode ? m_fullHeight : m_compactHeight;
  c.SetClientHeight(height);
  const int y = height - m_okHeight - kButtonMargin;
  // OK and Cancel sit 20 pixels apart around the centre: a width of 300 and an OK width of 80 put
  // OK at 60 and Cancel at 160.
  c.MoveControl(IDOK, m_width / 2 - m_okWidth - 10, y);
  c.MoveControl(IDCANCEL, m_width / 2 + 10, y);
}

void CVDiskCreateDlg::OnSelectionChange(int id) {
  if (id == IDC_CREATE_DISK_COMBO) OnDiskSelectionChanged();
}

void CVDiskCreateDlg::OnCommand(int id) {
  DialogControls& c = controls();
  if (id == IDOK) {
    // Enter presses OK even while it is disabled; in the cloud form that
    // would hand back the "Cloud Safetybox" item as if Customize was chosen.
    if (c.IsEnabled(IDOK)) c.EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    c.EndDialog(IDCANCEL);
  } else if (id == IDC_CREATE_CUSTOMIZE) {
    m_chosenItem = kCloudItem;
    c.EndDialog(IDOK);
  } else if (id >= IDC_CREATE_CLOUD_FIRST && id <= IDC_CREATE_CLOUD_LAST) {
    // The button's offset is both the state index and the item offset: the third button checks
    // m_states[2] and yields item 28.
    OnCloudButton(id - IDC_CREATE_CLOUD_FIRST, kFirstCloudServiceItem + id - IDC_CREATE_CLOUD_FIRST);
  } else if (id == IDC_CREATE_BAIDU) {
    OnCloudButton(kBaiduState, kBaiduItem);
  }
}

void CVDiskCreateDlg::OnCloudButton(int stateIndex, int item) {
  DialogControls& c = controls();
  // An available service ends the dialog with its item, and one whose box exists shows a message
  // and keeps the dialog open. An absent one does nothing.
  switch (m_states[stateIndex]) {
    case CLOUD_SERVICE_AVAILABLE:
      m_chosenItem = item;
      c.EndDialog(IDOK);
      break;
    case CLOUD_SERVICE_CREATED:
      c.MessageBox(Text(IDS_CLOUD_BOX_EXISTS), u"", MB_OK, false);
      break;
    default:
      break;
  }
}

void CVDiskCreateDlg::OnDestroy() {
  // Copied here because SelectedDiskItem and SelectedLetter return these stored values once the
  // window is unbound.
  m_keptDiskItem = SelectedDiskItem();
  m_keptLetter = SelectedLetter();
}

int CVDiskCreateDlg::SelectedDiskItem() {
  if (!bound()) return m_keptDiskItem;
  DialogControls& c = controls();
  const int selected = c.GetCurSel(IDC_CREATE_DISK_COMBO);
  if (c.GetCount(IDC_CREATE_DISK_COMBO) == 0 || selected < 0) return -1;
  return c.GetItemData(IDC_CREATE_DISK_COMBO, selected);
}

char CVDiskCreateDlg::SelectedLetter() {
  if (!bound()) return m_keptLetter;
  DialogControls& c = controls();
  const int selected = c.GetCurSel(IDC_CREATE_LETTER_COMBO);
  // Index 0 is the "Auto" item and a negative index means nothing is selected; both give 0.
  if (selected <= 0) return 0;
  const std::u16string text = c.GetItemText(IDC_CREATE_LETTER_COMBO, selected);
  return text.empty() ? 0 : static_cast<char>(text[0]);
}

}  // namespace lockvane::mainapp
