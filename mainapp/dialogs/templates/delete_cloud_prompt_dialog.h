#pragma once
// Template 2890: confirms the deletion of a cloud safety box.
#include "platform/mfc/dialog_template.h"

namespace lockvane::mainapp {

constexpr int IDD_DELETE_CLOUD_PROMPT = 2890;
constexpr int IDC_DELETE_QUESTION = 2891;
constexpr int IDC_DELETE_PRESERVE = 2892;
constexpr int IDI_QUESTION = 174;

lockvane::mfc::DialogTemplate DeleteCloudPromptDialogTemplate();

}  // namespace lockvane::mainapp
