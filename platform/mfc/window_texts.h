#pragma once
// The window layer's own texts: the buttons of the message box, the caption
// the programs give their plain messages, and the names of the user's
// desktop and documents folders. On the original platform these come in the
// system's language; here they follow the program's language setting, by
// number at the program's text offset (Traditional Chinese +0, English
// +1000, Simplified Chinese +2000), as the programs' own texts do.
#include <span>
#include <string>

#include "platform/mfc/string_table.h"

namespace lockvane::mfc {

constexpr int kTextOk = 901;
constexpr int kTextCancel = 902;
constexpr int kTextAbort = 903;
constexpr int kTextRetry = 904;
constexpr int kTextIgnore = 905;
constexpr int kTextYes = 906;
constexpr int kTextNo = 907;
constexpr int kTextTryAgain = 908;
constexpr int kTextContinue = 909;
constexpr int kTextMessageCaption = 910;  // "Message"
constexpr int kTextDesktopFolder = 911;   // "Desktop"
constexpr int kTextDocumentsFolder = 912; // "Documents"
constexpr int kFirstWindowText = kTextOk;
constexpr int kLastWindowText = kTextDocumentsFolder;

// The caption the programs give a plain message, as they pass it.
constexpr char16_t kPlainMessageCaption[] = u"Message";

// The text of `base` at the text offset `offset`; the English one when the
// offset is none of the three.
std::u16string WindowText(int base, int offset);

// Every language's entries (tests).
std::span<const StringEntry> WindowTexts();

}  // namespace lockvane::mfc
