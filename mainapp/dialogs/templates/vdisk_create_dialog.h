#pragma once
// Template 1700: where a new safety box goes (a local disk or a cloud
// service) and the letter it opens on.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_VDISK_CREATE = 1700;
constexpr int IDC_CREATE_GROUP = 1701;
constexpr int IDC_CREATE_DISK_COMBO = 1702;
constexpr int IDC_CREATE_LETTER_LABEL = 1703;
constexpr int IDC_CREATE_LETTER_COMBO = 1704;
constexpr int IDC_CREATE_CUSTOMIZE = 1705;
constexpr int IDC_CREATE_CLOUD_FIRST = 1706;  // 1706 + CloudServiceId, 0 to 8
constexpr int IDC_CREATE_CLOUD_LAST = 1714;
constexpr int IDC_CREATE_BAIDU = 1715;
constexpr int IDI_CUSTOMIZE = 200;
constexpr int IDI_CLOUD_FIRST = 201;          // 201 + 2i hover, 202 + 2i disabled; Baidu 219/220

lockvane::mfc::DialogTemplate VDiskCreateDialogTemplate();

}  // namespace lockvane::mainapp
