// The tips beside the console window: where each stands, and how they
// follow the window.
#include "mainapp/shell/main_shell_impl.h"
#include "mainapp/shell/shell_registry.h"

namespace lockvane::shell {

std::pair<int, int> MainShellImpl::TipPlace(TipKind kind) {
  const auto [width, height] = d.dialogs.TipSize(kind);
  switch (kind) {
    case TipKind::Initial: {
      const ControlRect create = d.view.GetControlRect(IDC_CREATE);
      return {create.left - width - 5, create.top - 6};
    }
    case TipKind::TemporaryUnlock: {
      const ControlRect list = d.view.GetControlRect(IDC_BOX_LIST);
      return {list.right - 10, list.top - 5};
    }
    case TipKind::Removable:
    default: {
      // 0: the window itself, in screen pixels.
      const ControlRect around = d.view.IsWindowVisible() ? d.view.GetControlRect(0) : d.dialogs.WorkArea();
      return {around.left + (around.right - around.left - width) / 2,
              around.top + (around.bottom - around.top - height) / 2};
    }
  }
}

// The window moved (placed by the window manager, or dragged): the shown
// tips keep to what they point at.
void MainShellImpl::OnMoving() {
  for (TipKind tip : {TipKind::Initial, TipKind::TemporaryUnlock, TipKind::Removable}) {
    if (!d.dialogs.IsTipVisible(tip)) continue;
    const auto [x, y] = TipPlace(tip);
    d.dialogs.MoveTip(tip, x, y);
  }
}

void MainShellImpl::ShowRemovableTip() {
  DWORD show = 1;
  if (ReadUserHiveDword(u"ShowRemovableTip", &show) && show != 1) return;
  if (d.dialogs.IsTipVisible(TipKind::Removable)) return;
  const auto [x, y] = TipPlace(TipKind::Removable);
  d.dialogs.ShowTip(TipKind::Removable, x, y);
}

}  // namespace lockvane::shell
