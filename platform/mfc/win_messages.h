#pragma once
// Window-message numbers, notification codes and key codes as the system's
// windows use them. Logic code names them without any toolkit.
#include "platform/ui/message_box.h"
#include "platform/window/message_window.h"

namespace lockvane::mfc {

using UINT_PTR = std::uintptr_t;

constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_CLOSE = 0x0010;
// A slider moved: wParam's low word SB_THUMBPOSITION, its high word the new
// position; lParam the control's number (the control's window handle there).
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr int SB_THUMBPOSITION = 4;

// Notification codes carried in the high word of WM_COMMAND's wParam.
constexpr int BN_CLICKED = 0;
constexpr int STN_CLICKED = 0;
constexpr int LBN_SELCHANGE = 1;
constexpr int LBN_DBLCLK = 2;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_CHANGE = 0x0300;
// Tree notifications (WM_NOTIFY codes of the tree control).
constexpr int TVN_SELCHANGED = -451;
constexpr int TVN_ITEMEXPANDING = -454;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

constexpr int LB_ERR = -1;
constexpr int CB_ERR = -1;

constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_F5 = 0x74;

constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>((static_cast<unsigned>(low) & 0xFFFF) | ((static_cast<unsigned>(high) & 0xFFFF) << 16));
}

}  // namespace lockvane::mfc
