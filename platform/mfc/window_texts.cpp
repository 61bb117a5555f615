/*
 * Holds the window layer's texts for all three languages in one table, keyed by text number plus
 * language offset. Lookups scan the table in order and convert the UTF-8 entry to UTF-16.
 */
#include "platform/mfc/window_texts.h"

#include "platform/text/utf16.h"

namespace lockvane::mfc {
namespace {

// Mnemonics as the system's own message box has them.
constexpr StringEntry kTexts[] = {
    {901, "確定"}, {902, "取消"}, {903, "中止(&A)"}, {904, "重試(&R)"}, {905, "略過(&I)"}, {906, "是(&Y)"},
    {907, "否(&N)"}, {908, "重試(&T)"}, {909, "繼續(&C)"}, {910, "訊息"}, {911, "桌面"}, {912, "文件"},

    {1901, "OK"}, {1902, "Cancel"}, {1903, "&Abort"}, {1904, "&Retry"}, {1905, "&Ignore"}, {1906, "&Yes"},
    {1907, "&No"}, {1908, "&Try Again"}, {1909, "&Continue"}, {1910, "Message"}, {1911, "Desktop"},
    {1912, "Documents"},

    {2901, "确定"}, {2902, "取消"}, {2903, "中止(&A)"}, {2904, "重试(&R)"}, {2905, "忽略(&I)"}, {2906, "是(&Y)"},
    {2907, "否(&N)"}, {2908, "重试(&T)"}, {2909, "继续(&C)"}, {2910, "消息"}, {2911, "桌面"}, {2912, "文档"},
};

}  // namespace

std::u16string WindowText(int base, int offset) {
  // Any other offset falls back to English: WindowText(906, 500) looks up 1906 and returns "&Yes".
  if (offset != 0 && offset != 1000 && offset != 2000) offset = 1000;
  for (const StringEntry& entry : kTexts)
    if (entry.id == base + offset) return text::Utf8ToUtf16(entry.text);
  // A base outside 901..912 matches no entry and yields an empty string.
  return {};
}

std::span<const StringEntry> WindowTexts() { return kTexts; }

}  // namespace lockvane::mfc
