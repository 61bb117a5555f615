#pragma once
// Test support: the desktop's side played in-process. Root's messages are
// applied to FakeControls windows as the desktop applies them to real ones,
// and every message root sent is kept, so tests can look for what must
// never travel.
#include <map>
#include <memory>
#include <vector>

#include "mainapp/desktop/desktop_messages.h"
#include "mainapp/desktop/desktop_proxy.h"
#include "mainapp/dialogs/tests/fake_controls.h"

namespace lockvane::mainapp::test {

// A page made on the desktop: the logic stand-in LogicDialogView hosts it
// with (its template only).
class PageStandIn final : public DialogLogic {
 public:
  // Carries only the template id; commands and initialisation do nothing.
  explicit PageStandIn(int templateId) : DialogLogic(templateId) {}
  void OnCommand(int) override {}

 protected:
  void OnInitDialog() override {}
};

// It is both the request handler and the DesktopWindow. The window lookup fails for a session with
// no window, so every DesktopWindow override can rely on Window(target) existing.
class FakeDesktop final : public DesktopRequests, public DesktopWindow {
 public:
  FakeDesktop() {
    windows.requests = this;
    windows.dialog = [this](unsigned session) -> DialogControls* { return Window(session); };
    windows.window = [this](unsigned session) -> DesktopWindow* {
      if (Window(session) == nullptr) return nullptr;
      // Set on every lookup, so each override acts on the session of the latest lookup.
      target = session;
      return this;
    };
  }

  // A dialog's or a page's window.
  FakeControls* Window(unsigned session) {
    auto it = dialogs.find(session);
    if (it != dialogs.end()) return it->second.get();
    auto page = pages.find(session);
    if (page == pages.end()) return nullptr;
    FakeControls* host = Window(pageOwner.at(session));
    if (host == nullptr) return nullptr;
    auto made = host->pages.find(page->second.get());
    return made == host->pages.end() ? nullptr : made->second.get();
  }
  // The desktop's item of root's tree item, 0 when there is none.
  TreeItem LocalItem(unsigned session, unsigned item) {
    // operator[] adds an empty map for a session that has none, so the lookup still answers 0.
    auto it = treeItems[session].find(item);
    return it == treeItems[session].end() ? 0 : it->second;
  }
  unsigned RootItem(unsigned session, TreeItem local) {
    // A linear search over the session's map, giving root's number for the desktop's item, or 0.
    for (const auto& [item, at] : treeItems[session])
      if (at == local) return item;
    return 0;
  }

  // DesktopWindow, for the session `target`.
  void SetPicture(int id, const PictureFile& picture, int width, int height) override {
    Window(target)->SetPicture(id, picture.bytes.data(), picture.bytes.size(), width, height);
  }
  void CreatePage(unsigned page, int templateId, int tabId) override {
    pages[page] = std::make_unique<PageStandIn>(templateId);
    pageOwner[page] = target;
    Window(target)->CreatePage(*pages[page], tabId);
  }
  void ShowPage(unsigned page, bool show) override {
    // A page is shown only through the dialog that made it.
    ASSERT_EQ(pageOwner.at(page), target);
    Window(target)->ShowPage(*pages.at(page), show);
  }
  void InsertTreeItem(int id, unsigned item, unsigned parent, std::u16string_view text, int image,
                      std::u16string_view data) override {
    // Parent 0 is the tree's top level; any other parent must already have been inserted, or the
    // assertion fails.
    const TreeItem above = parent == 0 ? 0 : LocalItem(target, parent);
    ASSERT_TRUE(parent == 0 || above != 0) << "a parent the desktop does not have";
    // Remembers the desktop's new item under root's number for later expand, scroll and RootItem
    // calls.
    treeItems[target][item] = Window(target)->InsertTreeItem(id, above, text, image, data);
  }
  void ExpandTreeItem(int id, unsigned item) override { Window(target)->ExpandTreeItem(id, LocalItem(target, item)); }
  void ScrollTreeItemToTop(int id, unsigned item) override {
    Window(target)->ScrollTreeItemToTop(id, LocalItem(target, item));
  }
  void SetPasswordCommands(const std::vector<int>& commands) override { passwordCommands[target] = commands; }

  // What root sends, as the link would carry it.
  bool Receive(const std::vector<std::uint8_t>& message) {
    // Recorded before it is applied, so SentText also sees a message the desktop could not apply;
    // the answer to root is always true.
    sent.push_back(message);
    EXPECT_TRUE(ApplyRootMessage(message, windows)) << "a message the desktop cannot apply";
    return true;
  }

  void SetLanguage(int textOffset) override { language = textOffset; }
  void OpenDialog(unsigned session, int templateId, unsigned owner) override {
    const auto* spec = lockvane::mfc::FindDialogTemplate(templateId);
    ASSERT_NE(spec, nullptr);
    // The window starts hidden and is shown only by ShowDialog.
    dialogs[session] = std::make_unique<FakeControls>(*spec);
    dialogs[session]->windowVisible = false;
    owners[session] = owner;
  }
  void ShowDialog(unsigned session) override { dialogs.at(session)->windowVisible = true; }
  void CloseDialog(unsigned session) override {
    // Dropping the dialog drops its tree map too; its pages then resolve to nullptr through
    // Window.
    dialogs.erase(session);
    treeItems.erase(session);
  }
  void OpenBox(unsigned box, unsigned, bool, std::u16string_view text, std::u16string_view, unsigned) override {
    boxes[box] = std::u16string(text);
  }
  void CloseBox(unsigned box) override { boxes.erase(box); }
  void CreateMainWindow() override { mainCreated = true; }
  void SetMainToolTip(int id, bool has, std::u16string_view text) override {
    // A call without text leaves the earlier tip in place.
    if (has) tips[id] = std::u16string(text);
  }
  void ChooseFolder(unsigned box, std::u16string_view title, std::u16string_view) override {
    boxes[box] = std::u16string(title);
  }

  // Whether any message root sent holds `text` as UTF-16.
  bool SentText(std::u16string_view text) const {
    // Builds the text's UTF-16 bytes, low byte first: u"ab" gives 0x61 0x00 0x62 0x00, then
    // searches every sent message for them.
    std::vector<std::uint8_t> needle;
    for (char16_t u : text) {
      needle.push_back(static_cast<std::uint8_t>(u));
      needle.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    for (const auto& m : sent)
      if (std::search(m.begin(), m.end(), needle.begin(), needle.end()) != m.end()) return true;
    return false;
  }

  DesktopWindows windows;
  std::map<unsigned, std::unique_ptr<FakeControls>> dialogs;
  std::map<unsigned, std::unique_ptr<PageStandIn>> pages;
  std::map<unsigned, unsigned> pageOwner;
  std::map<unsigned, std::map<unsigned, TreeItem>> treeItems;
  // The session the most recent window lookup chose.
  unsigned target = 0;
  std::map<unsigned, unsigned> owners;
  std::map<unsigned, std::vector<int>> passwordCommands;
  std::map<unsigned, std::u16string> boxes;
  std::map<int, std::u16string> tips;
  std::vector<std::vector<std::uint8_t>> sent;
  int language = 0;
  bool mainCreated = false;
};

}  // namespace lockvane::mainapp::test
