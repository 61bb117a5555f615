#pragma once
// Template 1400: a safety box would not lock; retry or force the lock.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_UNMOUNT_RETRY = 1400;
constexpr int IDC_UNMOUNT_TEXT = 1401;
constexpr int IDC_UNMOUNT_RETRY = 1402;
constexpr int IDC_UNMOUNT_FORCE = 1403;

lockvane::mfc::DialogTemplate UnmountRetryDialogTemplate();

}  // namespace lockvane::mainapp
