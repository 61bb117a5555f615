#pragma once
// Templates 1830 (the choice among several sync folders) and 1810 (a
// user-defined cloud box's name and folder).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_SELECT_SYNC_FOLDER = 1830;
constexpr int IDC_SYNC_FOLDER_LABEL = 1831;
constexpr int IDC_SYNC_FOLDER_LIST = 1832;

constexpr int IDD_USER_CLOUD_BOX = 1810;
constexpr int IDC_USER_CLOUD_NOTICE = 1811;
constexpr int IDC_USER_CLOUD_STEP1 = 1812;
constexpr int IDC_USER_CLOUD_STEP2 = 1813;
constexpr int IDC_USER_CLOUD_NAME = 1814;
constexpr int IDC_USER_CLOUD_FOLDER = 1815;
constexpr int IDC_USER_CLOUD_BROWSE = 1816;

lockvane::mfc::DialogTemplate SelectSyncFolderTemplate();
lockvane::mfc::DialogTemplate UserCloudBoxTemplate();

}  // namespace lockvane::mainapp
