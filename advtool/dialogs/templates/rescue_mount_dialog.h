/*
 * Gives the rescue page's dialog the id 1200 and its 22 controls the ids 1201 to 1222, which
 * RescueMountDialogTemplate places.
 */
#pragma once
// Template 1200 of the advanced tool: the rescue page.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDD_RESCUE_MOUNT = 1200;
constexpr int IDC_RM_BACKUP_GROUP = 1201;
constexpr int IDC_RM_OPEN_GROUP = 1202;
constexpr int IDC_RM_PASSWORD_LABEL = 1203;
constexpr int IDC_RM_BACKUP_INFO = 1204;
// The numbers do not follow the layout: this label is 1205 while its edit is 1210, so placement
// and Tab order come from the template's list, not from these ids.
constexpr int IDC_RM_HINT_LABEL = 1205;
constexpr int IDC_RM_BOX_LABEL = 1206;
constexpr int IDC_RM_BACKUP_PATH = 1207;
constexpr int IDC_RM_BROWSE_BACKUP = 1208;
constexpr int IDC_RM_PASSWORD = 1209;
constexpr int IDC_RM_HINT = 1210;
constexpr int IDC_RM_BOXES = 1211;
constexpr int IDC_RM_MOUNT = 1212;
constexpr int IDC_RM_UNMOUNT = 1213;
constexpr int IDC_RM_SHOW_HINT = 1214;
constexpr int IDC_RM_CLOUD_GROUP = 1215;
constexpr int IDC_RM_SOURCE_LABEL = 1216;
constexpr int IDC_RM_DESTINATION_LABEL = 1217;
constexpr int IDC_RM_SOURCE = 1218;
constexpr int IDC_RM_DESTINATION = 1219;
constexpr int IDC_RM_BROWSE_SOURCE = 1220;
constexpr int IDC_RM_BROWSE_DESTINATION = 1221;
constexpr int IDC_RM_DECRYPT = 1222;

lockvane::mfc::DialogTemplate RescueMountDialogTemplate();

}  // namespace lockvane::advtool
