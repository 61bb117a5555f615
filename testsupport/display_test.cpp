#include "testsupport/display_test.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/toplevel.h>

#include "platform/mfc/wx_support.h"

#ifndef LOCKVANE_SCREENSHOT_DIR
#define LOCKVANE_SCREENSHOT_DIR "screenshots"
#endif

namespace lockvane::mfc::testing {

void PumpEvents(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  GetUiLoop()->RunUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  GetUiLoop()->RunUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
  return done();
}

std::string SaveScreenshot(wxWindow* window, const std::string& name) {
  if (window == nullptr) return {};
  window->Refresh();
  window->Update();
  PumpEvents(250);
  GtkWidget* widget = window->GetHandle();
  GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (gdk == nullptr) return {};
  int width = gdk_window_get_width(gdk);
  int height = gdk_window_get_height(gdk);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk, 0, 0, width, height);
  if (pixels == nullptr) return {};
  std::filesystem::create_directories(LOCKVANE_SCREENSHOT_DIR);
  std::string path = std::string(LOCKVANE_SCREENSHOT_DIR) + "/" + name + ".png";
  bool saved = gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixels);
  return saved ? path : std::string();
}

wxWindow* FindShownTopLevel(const std::function<bool(wxWindow*)>& match) {
  for (wxWindow* w : wxTopLevelWindows) {
    if (w->IsShown() && match(w)) return w;
  }
  return nullptr;
}

bool WaitForFocusIn(wxWindow* top, wxWindow* control, int timeoutMs) {
  if (top == nullptr) return false;
  auto focused = [&] {
    wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr) return false;
    return control != nullptr ? focus == control : wxGetTopLevelParent(focus) == top;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    top->Raise();
    if (control != nullptr) {
      control->SetFocus();
    } else if (!focused()) {
      top->SetFocus();
    }
    if (PumpUntil(focused, 500)) {
      PumpEvents(50);  // let the toolkit finish the change before keys arrive
      return focused();
    }
  }
  return false;
}

namespace {

wxButton* firstButtonOf(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* button = dynamic_cast<wxButton*>(child)) return button;
    if (wxButton* inner = firstButtonOf(child)) return inner;
  }
  return nullptr;
}

}  // namespace

void PressAnyButtonOfShownDialogs() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (!w->IsShown() || dynamic_cast<wxDialog*>(w) == nullptr) continue;
    if (wxButton* button = firstButtonOf(w)) {
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
    }
  }
  PumpEvents(100);
}

}  // namespace lockvane::mfc::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "display tests need a display: run them under xvfb-run -a\n");
    return 1;
  }
  wxTheApp->SetExitOnFrameDelete(false);
  lockvane::mfc::InitWindowLayer();
  lockvane::mfc::SetToolkitAssertHook([](const std::string& text) { ADD_FAILURE() << text; });
  lockvane::mfc::WxUiLoop loop;
  lockvane::mfc::SetUiLoop(&loop);
  int result = RUN_ALL_TESTS();
  loop.Stop();
  lockvane::mfc::SetUiLoop(nullptr);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
