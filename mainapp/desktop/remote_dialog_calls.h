#pragma once
// How RemoteDialogControls' calls travel to the desktop and are kept for
// Replay: shared by the files it is split over (remote_dialog*.cpp).
#include <climits>
#include <cstdint>
#include <vector>

#include "mainapp/desktop/remote_dialog.h"

namespace lockvane::mainapp {

constexpr int kWindow = INT_MIN;  // the key of calls on the window itself
// Kept calls of the window table are numbered after the dialog table's.
constexpr std::uint16_t kWindowMethod = 0x8000;
// A size the desktop reports is believed up to this.
constexpr int kMaxWindowSide = 16384;

template <auto M, typename... T>
void RemoteDialogControls::call(bool keep, int control, const T&... args) {
  std::vector<std::uint8_t> message = EncodeDialogCall<M>(m_session, args...);
  if (m_hooks.send) m_hooks.send(message);
  if (!keep) return;
  constexpr std::uint16_t method = DialogCalls::IdOf<M>();
  constexpr std::uint16_t addString = DialogCalls::IdOf<&DialogControls::AddString>();
  constexpr std::uint16_t resetContent = DialogCalls::IdOf<&DialogControls::ResetContent>();
  constexpr std::uint16_t setCurSel = DialogCalls::IdOf<&DialogControls::SetCurSel>();
  if (method == resetContent) {
    std::erase_if(m_kept, [&](const Kept& k) {
      return k.control == control && (k.method == addString || k.method == resetContent || k.method == setCurSel);
    });
  }
  // List rows and tabs add up.
  const bool replaces = method != resetContent && method != addString &&
                        method != DialogCalls::IdOf<&DialogControls::InsertTab>() &&
                        method != DialogCalls::IdOf<&DialogControls::SetTabColour>();
  this->keep(method, control, std::move(message), replaces);
}

template <auto M, typename... T>
void RemoteDialogControls::windowCall(int control, const T&... args) {
  std::vector<std::uint8_t> message = EncodeWindowCall<M>(m_session, args...);
  if (m_hooks.send) m_hooks.send(message);
  // Pages and tree items add up; the rest replaces.
  constexpr bool addsUp = desktop::detail::kSameMethod<M, &DesktopWindow::CreatePage> ||
                          desktop::detail::kSameMethod<M, &DesktopWindow::InsertTreeItem> ||
                          desktop::detail::kSameMethod<M, &DesktopWindow::ExpandTreeItem>;
  keep(static_cast<std::uint16_t>(kWindowMethod + WindowCalls::IdOf<M>()), control, std::move(message), !addsUp);
}

}  // namespace lockvane::mainapp
