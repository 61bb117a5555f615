/*
 * Holds the numbers for the options window, its two page templates and the interval dialog, and
 * declares the functions that build them; control numbers only need to differ within one template.
 */
#pragma once
// Templates 1200 (the options window with its tab strip), 1217 and 1216 (its
// general and advanced pages) and 2840 (the relock reminder's interval).
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_CONFIG = 1200;
// The tab strip's 1215 lies among the pages' control numbers but belongs to the outer window.
constexpr int IDC_CONFIG_TABS = 1215;

constexpr int IDD_CONFIG_GENERAL = 1217;
constexpr int IDC_CONFIG_KEY_NOTIFY = 1202;
constexpr int IDC_CONFIG_BOX_NOTIFY = 1203;
constexpr int IDC_CONFIG_HIDE_TRAY = 1204;
constexpr int IDC_CONFIG_SHOW_CONSOLE = 1205;
constexpr int IDC_CONFIG_SYNC_HINT = 1206;        // general page
constexpr int IDC_CONFIG_LANGUAGE_LABEL = 1209;
constexpr int IDC_CONFIG_LANGUAGE = 1212;

constexpr int IDD_CONFIG_ADVANCED = 1216;
// This is the same number as the general page's sync-hint box, so a handler for 1206 must tell the
// two pages apart.
constexpr int IDC_CONFIG_UNLOCK_PASSWORD = 1206;  // advanced page
constexpr int IDC_CONFIG_CHANGE_LABEL = 1207;
constexpr int IDC_CONFIG_BACKUP_LABEL = 1208;
constexpr int IDC_CONFIG_CHANGE = 1210;
constexpr int IDC_CONFIG_BACKUP = 1211;
constexpr int IDC_CONFIG_BIND_LABEL = 1213;
constexpr int IDC_CONFIG_DELETE_PASSWORD = 1214;
constexpr int IDC_CONFIG_BIND = 1218;
constexpr int IDC_CONFIG_PHONE_UNLOCK = 1219;
constexpr int IDC_CONFIG_PHONE_UNLOCK_LABEL = 1220;
constexpr int IDC_CONFIG_INTERVAL = 1221;
constexpr int IDC_CONFIG_INTERVAL_LABEL = 1222;

// The interval dialog's controls follow its own number, as 2841 to 2844.
constexpr int IDD_SET_TIMEOUT = 2840;
constexpr int IDC_TIMEOUT_TEXT = 2841;
constexpr int IDC_TIMEOUT_VALUE = 2842;
constexpr int IDC_TIMEOUT_SLIDER = 2843;
constexpr int IDC_TIMEOUT_LABEL = 2844;

lockvane::mfc::DialogTemplate ConfigDialogTemplate();
lockvane::mfc::DialogTemplate ConfigGeneralPageTemplate();
lockvane::mfc::DialogTemplate ConfigAdvancedPageTemplate();
lockvane::mfc::DialogTemplate SetTimeoutDialogTemplate();

}  // namespace lockvane::mainapp
