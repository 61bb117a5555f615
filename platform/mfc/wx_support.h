#pragma once
// The window layer on wxWidgets: the UI loop over the toolkit's event loop,
// the toolkit's one-time set-up, and pictures by resource number.
#include <functional>
#include <thread>

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/string.h>

#include <string>
#include <string_view>

#include "platform/mfc/ui_loop.h"

namespace lockvane::mfc {

// The UI loop over wx: the thread that constructs it is the UI thread (the
// one that runs wxApp). Post queues onto the application's event queue.
class WxUiLoop final : public UiLoop {
 public:
  WxUiLoop();
  bool IsUiThread() const override;
  bool Post(std::function<void()> work) override;
  void RunUntil(const std::function<bool()>& done) override;
  bool Stopped() const override;
  // UI thread, at exit: later posts fail, nested runs return.
  void Stop();

 private:
  std::thread::id m_owner;
  std::atomic<bool> m_stopped{false};
};

// Once, on the UI thread, after wxApp is initialised: picture decoders and a
// compact look, so that controls fit the pixel rects of the templates.
void InitWindowLayer();
// Called (UI thread) with the text of every failed toolkit check after it is
// traced; tests turn them into failures.
void SetToolkitAssertHook(std::function<void(const std::string&)> hook);

// Pictures by resource number; an invalid bitmap or animation when the
// program has none. `size` > 0 scales an icon to that many pixels square.
wxBitmap LoadIconResource(int id, int size = 0);
wxBitmap LoadBitmapResource(int id);
wxAnimation LoadGifResource(int id);

// `font` with its face changed to the installed face that the font matcher
// finds closest to `face` (a face this machine lacks gets its substitute);
// size, weight, style and underline stay. Unchanged when nothing matches.
wxFont WithClosestFace(const wxFont& font, const wxString& face);

wxString ToWx(std::u16string_view text);
std::u16string FromWx(const wxString& text);

}  // namespace lockvane::mfc
