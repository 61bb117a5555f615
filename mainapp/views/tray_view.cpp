#include "mainapp/views/tray_view.h"

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>

#include "mainapp/shell/shell_ids.h"
#include "platform/mfc/win_messages.h"
#include "platform/mfc/wx_support.h"
#include "platform/notifyarea/notification_service.h"

namespace lockvane::mainapp {

std::u16string CutUtf16(std::u16string_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return std::u16string(text);
  std::size_t cut = maxUnits;
  if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // a lead without its trail
  return std::u16string(text.substr(0, cut));
}

class TrayView::Icon : public wxTaskBarIcon {
 public:
  explicit Icon(TrayView& view) : m_view(view) {
    // GTK's tray icon reports no button releases: a left click comes as its
    // "activate" (LEFT_DOWN here) and a right click as its "popup-menu"
    // (CLICK); they stand for the shell's WM_LBUTTONUP and WM_RBUTTONUP.
    // CLICK is taken here, so the toolkit pops up no menu of its own.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { send(shell::WM_LBUTTONUP); });
    // The menu pops up once the owner has answered the right click, as the
    // click's own: the click is kept for it.
    Bind(wxEVT_TASKBAR_CLICK, [this](wxTaskBarIconEvent&) {
      rightClick = mfc::HeldInput::Current();
      send(shell::WM_RBUTTONUP);
    });
  }

  mfc::HeldInput rightClick;

 private:
  void send(LPARAM mouse) { SendMessageW(m_view.m_owner, shell::WM_TRAY_ICON_NOTIFY, 0, mouse); }
  TrayView& m_view;
};

TrayView::TrayView(HWND owner) : m_owner(owner) {}

TrayView::~TrayView() { Remove(); }

bool TrayView::Add(const shell::TrayIconState& state) {
  Remove();
  m_state = state;
  if (!wxTaskBarIcon::IsAvailable()) return false;
  m_icon = std::make_unique<Icon>(*this);
  m_added = true;
  ++m_timesAdded;
  apply();
  if (!state.balloon.empty()) notify(state.balloonTitle, state.balloon);
  return true;
}

void TrayView::Modify(const shell::TrayIconState& state) {
  m_state = state;
  if (!m_added) return;
  apply();
  if (!state.balloon.empty()) notify(state.balloonTitle, state.balloon);
}

void TrayView::Remove() {
  if (m_icon) {
    m_icon->RemoveIcon();
    // The toolkit deletes the icon object from its loop.
    m_icon.release()->Destroy();
  }
  m_added = false;
  m_shown = false;
}

void TrayView::apply() {
  if (!m_icon) return;
  if (m_state.hidden) {
    if (m_shown) m_icon->RemoveIcon();
    m_shown = false;
    return;
  }
  wxBitmap bitmap = mfc::LoadIconResource(m_state.icon, 32);
  wxIcon icon;
  if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
  m_shown = m_icon->SetIcon(wxBitmapBundle(icon), mfc::ToWx(CutUtf16(m_state.tooltip, shell::kTrayTipMaxUnits)));
}

void TrayView::notify(const std::u16string& title, const std::u16string& text) {
  m_lastBalloon = text;
  wxNotificationMessage message(mfc::ToWx(title), mfc::ToWx(text));
  message.Show(wxNotificationMessage::Timeout_Auto);
}

void TrayView::SetMenu(const shell::TrayMenu& menu) { m_menu = menu; }

bool TrayView::AreaPresent() { return wxTaskBarIcon::IsAvailable(); }

bool TrayView::NotificationsShown() { return notifyarea::NotificationServicePresent(); }

namespace {
constexpr int kFirstMenuId = 100;
}  // namespace

int TrayView::CommandOf(int menuId) const {
  int index = menuId - kFirstMenuId;
  return index >= 0 && index < static_cast<int>(m_menuCommands.size()) ? m_menuCommands[index] : 0;
}

wxMenu* TrayView::BuildMenu() {
  m_menuCommands.clear();
  auto idFor = [this](int command) {
    m_menuCommands.push_back(command);
    return kFirstMenuId + static_cast<int>(m_menuCommands.size()) - 1;
  };
  auto* menu = new wxMenu;
  for (std::size_t i = 0; i <= m_menu.items.size(); ++i) {
    if (i == std::min<std::size_t>(6, m_menu.items.size())) {
      auto* unmount = new wxMenu;
      for (const shell::TrayMenuItem& item : m_menu.unmount) {
        if (item.command == 0) {
          unmount->AppendSeparator();
        } else {
          unmount->Append(idFor(item.command), mfc::ToWx(item.text))->Enable(item.enabled);
        }
      }
      menu->AppendSubMenu(unmount, mfc::ToWx(m_menu.unmountTitle));
    }
    if (i == m_menu.items.size()) break;
    const shell::TrayMenuItem& item = m_menu.items[i];
    if (item.command == 0) {
      menu->AppendSeparator();
    } else {
      menu->Append(idFor(item.command), mfc::ToWx(item.text))->Enable(item.enabled);
    }
  }
  return menu;
}

void TrayView::PopupMenu() {
  // One menu at a time: the one up has the pointer, so a click elsewhere
  // closes it first.
  if (!m_icon || !m_shown || m_menuUp) return;
  std::unique_ptr<wxMenu> menu(BuildMenu());
  const mfc::HeldInput click = std::move(m_icon->rightClick);
  m_menuUp = true;
  mfc::PopupMenuFor(*menu, click, [this](int id) {
    const int command = CommandOf(id);
    if (command != 0) PostMessageW(m_owner, mfc::WM_COMMAND, mfc::MAKEWPARAM(command, 0), 0);
  });
  m_menuUp = false;
}

}  // namespace lockvane::mainapp
