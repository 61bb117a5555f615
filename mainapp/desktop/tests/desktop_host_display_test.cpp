// The desktop's side hosting real windows, with root's side on a thread of
// its own over the desktop socket: a box asked by a worker of root shows on
// the desktop and its button answers it; a box that was up when the desktop
// died shows again on the next desktop.
#include "mainapp/desktop/desktopd/desktop_host.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>

#include <future>

#include "mainapp/desktop/remote_desktop.h"
#include "mainapp/dialogs/templates/dialog_templates.h"
#include "mainapp/resources/resources.h"
#include "mainapp/strings/main_program_strings.h"
#include "mainapp/views/main_dialog_template.h"
#include "platform/desktop/desktop_link.h"
#include "platform/mfc/ui_loop.h"
#include "platform/ui/message_box_view.h"
#include "testsupport/display_test.h"
#include "testsupport/temp_folder.h"

namespace lockvane::mainapp {
namespace {

using mfc::testing::PumpUntil;

// The shown dialog window whose text holds `text`, or nullptr (UI thread).
wxWindow* ShownBox(const wxString& text) {
  for (wxWindow* w : wxTopLevelWindows) {
    if (!w->IsShown() || dynamic_cast<wxDialog*>(w) == nullptr) continue;
    std::function<bool(wxWindow*)> holds = [&](wxWindow* p) {
      if (p->GetLabel().Contains(text)) return true;
      for (wxWindow* c : p->GetChildren())
        if (holds(c)) return true;
      return false;
    };
    if (holds(w)) return w;
  }
  return nullptr;
}

class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the desktop checks that root listens";
    RegisterMainProgramResources();
    RegisterMainProgramStrings();
    RegisterMainProgramDialogs();
    RegisterMainDialogTemplate();
    ui::InstallMessageBoxView();
    m_boxView = ui::SetMessageBoxPresenter({});
    m_path = m_folder.folder() + "/desktop";
    std::promise<void> listening;
    m_root = std::thread([this, &listening] {
      desktop::RootUiLoop loop;
      RemoteDesktop::Settings settings;
      settings.socketPath = m_path;
      settings.desktopUid = [] { return ::geteuid(); };
      RemoteDesktop desk(loop, settings);
      ASSERT_TRUE(desk.Start());
      m_loop = &loop;
      m_desktop = &desk;
      listening.set_value();
      loop.RunUntil([this] { return m_quit.load(); });
      desk.Stop();
    });
    listening.get_future().wait();
  }
  void TearDown() override {
    if (!m_root.joinable()) return;
    m_desktop.load()->EndAll();
    m_loop.load()->Post([this] { m_quit = true; });
    m_root.join();
  }

  std::unique_ptr<DesktopHost> Connect() {
    auto host = std::make_unique<DesktopHost>(*mfc::GetUiLoop(), m_boxView);
    const int fd = desktop::ConnectToRoot(m_path);
    EXPECT_GE(fd, 0);
    host->Serve(fd, [] {});
    return host;
  }

  testing::TempFolder m_folder;
  std::string m_path;
  ui::MessageBoxPresenter m_boxView;
  std::thread m_root;
  std::atomic<desktop::RootUiLoop*> m_loop{nullptr};
  std::atomic<RemoteDesktop*> m_desktop{nullptr};
  std::atomic<bool> m_quit{false};
};

TEST_F(DesktopHostTest, ABoxUpWhenTheDesktopDiedShowsOnTheNextAndItsButtonAnswers) {
  auto answer = std::async(std::launch::async, [this] {
    return m_desktop.load()->MessageBox(0, false, u"The Safetybox is in use. Retry?", u"Message", MB_RETRYCANCEL);
  });
  auto first = Connect();
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") != nullptr; }, 10000)) << "the box never showed";
  mfc::testing::SaveScreenshot(ShownBox("in use"), "messagebox_en_asked_again");
  first->Close();  // the desktop dies with the question up
  first.reset();
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") == nullptr; }, 5000));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  auto second = Connect();
  ASSERT_TRUE(PumpUntil([] { return ShownBox("in use") != nullptr; }, 10000)) << "the box was not asked again";
  mfc::testing::PressAnyButtonOfShownDialogs();  // Retry, the first button
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(answer.get(), IDRETRY);
  second->Close();
}

}  // namespace
}  // namespace lockvane::mainapp
