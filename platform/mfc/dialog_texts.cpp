// The language of a dialog's texts: the string-table offset every dialog
// loads its texts with.
#include <functional>
#include <mutex>

#include "platform/mfc/dialog.h"
#include "platform/mfc/string_table.h"

namespace lockvane::mfc {

namespace {

std::mutex g_offsetLock;
std::function<int()> g_offsetSource;

}  // namespace

void SetTextOffsetSource(std::function<int()> source) {
  std::lock_guard<std::mutex> guard(g_offsetLock);
  g_offsetSource = std::move(source);
}

int TextOffset() {
  std::function<int()> source;
  {
    std::lock_guard<std::mutex> guard(g_offsetLock);
    source = g_offsetSource;
  }
  return source ? source() : 1000;
}

std::u16string LoadDialogText(int base) {
  std::u16string text;
  LoadText(base, TextOffset(), text);
  return text;
}

}  // namespace lockvane::mfc
