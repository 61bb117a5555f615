#pragma once
// The tool's copy of the folder browser's template (1800), with the tool's
// own numbers for its pictures.
#include "platform/mfc/dialog_template.h"

namespace lockvane::advtool {

constexpr int IDI_PICK_DESKTOP = 170;
constexpr int IDI_PICK_DOCUMENTS = 171;
constexpr int IDI_PICK_FOLDER = 172;
constexpr int IDI_PICK_FIXED = 173;
constexpr int IDI_PICK_REMOVABLE = 174;
constexpr int IDI_PICK_CDROM = 175;
constexpr int IDI_PICK_FLOPPY = 176;
constexpr int IDI_PICK_FILE = 177;

lockvane::mfc::DialogTemplate FilePickerDialogTemplate();

}  // namespace lockvane::advtool
