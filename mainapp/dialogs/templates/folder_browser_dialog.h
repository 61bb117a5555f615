/*
 * Ids of the folder browser template, its controls and the icons its code shows. The template
 * itself comes from FolderBrowserTemplate, whose picture uses IDI_FOLDER.
 */
#pragma once
// Template 1800: the folder browser.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_FOLDER_BROWSER = 1800;
constexpr int IDC_FOLDER_PROMPT = 1801;
constexpr int IDC_FOLDER_PATH = 1802;
constexpr int IDC_FOLDER_TREE = 1803;
constexpr int IDI_FOLDER = 156;
constexpr int IDI_FOLDER_DESKTOP = 157;
constexpr int IDI_FOLDER_DOCUMENTS = 158;
constexpr int IDI_DRIVE_FIXED = 159;
constexpr int IDI_DRIVE_REMOVABLE = 160;
constexpr int IDI_DRIVE_CDROM = 161;
constexpr int IDI_DRIVE_FLOPPY = 162;

lockvane::mfc::DialogTemplate FolderBrowserTemplate();

}  // namespace lockvane::mainapp
