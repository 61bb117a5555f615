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

class FakeDesktop final : public DesktopRequests {
 public:
  FakeDesktop() {
    windows.requests = this;
    windows.dialog = [this](unsigned session) -> DialogControls* {
      auto it = dialogs.find(session);
      return it == dialogs.end() ? nullptr : it->second.get();
    };
  }

  // What root sends, as the link would carry it.
  bool Receive(const std::vector<std::uint8_t>& message) {
    sent.push_back(message);
    EXPECT_TRUE(ApplyRootMessage(message, windows)) << "a message the desktop cannot apply";
    return true;
  }

  void SetLanguage(int textOffset) override { language = textOffset; }
  void OpenDialog(unsigned session, int templateId, unsigned owner) override {
    const auto* spec = lockvane::mfc::FindDialogTemplate(templateId);
    ASSERT_NE(spec, nullptr);
    dialogs[session] = std::make_unique<FakeControls>(*spec);
    dialogs[session]->windowVisible = false;
    owners[session] = owner;
  }
  void ShowDialog(unsigned session) override { dialogs.at(session)->windowVisible = true; }
  void CloseDialog(unsigned session) override { dialogs.erase(session); }
  void OpenBox(unsigned box, unsigned, bool, std::u16string_view text, std::u16string_view, unsigned) override {
    boxes[box] = std::u16string(text);
  }
  void CloseBox(unsigned box) override { boxes.erase(box); }
  void CreateMainWindow() override { mainCreated = true; }
  void SetMainToolTip(int id, bool has, std::u16string_view text) override {
    if (has) tips[id] = std::u16string(text);
  }
  void ChooseFolder(unsigned box, std::u16string_view title, std::u16string_view) override {
    boxes[box] = std::u16string(title);
  }

  // Whether any message root sent holds `text` as UTF-16.
  bool SentText(std::u16string_view text) const {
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
  std::map<unsigned, unsigned> owners;
  std::map<unsigned, std::u16string> boxes;
  std::map<int, std::u16string> tips;
  std::vector<std::vector<std::uint8_t>> sent;
  int language = 0;
  bool mainCreated = false;
};

}  // namespace lockvane::mainapp::test
