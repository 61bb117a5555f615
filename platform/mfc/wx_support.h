#pragma once
// The window layer on wxWidgets: the UI loop over the toolkit's event loop,
// the toolkit's one-time set-up, and pictures by resource number.
#include <functional>
#include <thread>

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/menu.h>
#include <wx/string.h>

#include <string>
#include <string_view>
#include <utility>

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
  // How long RunUntil waits for an event before it looks at `done` again.
  // Short by default, for conditions that other threads change without an
  // event (tests); a program whose conditions change only through events
  // (posted work, timers, input, the signals of OnStopSignal) waits for the
  // next event however long it takes (kUntilEvent) and so sleeps while idle.
  static constexpr int kUntilEvent = -1;
  void SetIdleWait(int milliseconds) { m_idleWaitMs = milliseconds; }

 private:
  std::thread::id m_owner;
  std::atomic<bool> m_stopped{false};
  int m_idleWaitMs = 20;
};

// UI thread, once the toolkit runs: `stop` runs on the UI thread, as an
// event of the toolkit's loop, each time the process is asked to end
// (SIGTERM, SIGINT). Replaces what was set before.
void OnStopSignal(std::function<void()> stop);

// A top-level window that counts as shown exactly when the program last
// asked for it. wxGTK takes a window for shown once the X server reports it
// mapped; a window hidden again before that report came (hidden right after
// it was shown) is off the screen, yet the late report would have it count
// as shown, and a later Show would then do nothing.
template <class TopLevel>
class ShownAsAsked : public TopLevel {
 public:
  template <class... Args>
  explicit ShownAsAsked(Args&&... args) : TopLevel(std::forward<Args>(args)...) {
    this->Bind(wxEVT_SHOW, &ShownAsAsked::onShow, this);
  }
  bool Show(bool show = true) override {
    m_asked = show;
    return TopLevel::Show(show);
  }

 private:
  void onShow(wxShowEvent& e) {
    if (e.IsShown() && !m_asked) {
      this->Hide();
      return;
    }
    e.Skip();
  }
  bool m_asked = false;
};

// Keeps the top-level `window` above the window `owner` belongs to, as a
// window manager keeps a window above the one that owns it (its transient-for
// hint), without making it the owner's child: either may go first. A null
// owner: it belongs to none. `modal`: the owner takes no input while the
// window is up, so the window manager hands the keyboard on to the window
// whenever the owner is clicked or activated.
void KeepAboveOwner(wxWindow* window, wxWindow* owner, bool modal = false);
// The top-level window KeepAboveOwner keeps `window` above, or nullptr.
wxWindow* OwnerOf(wxWindow* window);
// Moves the top-level `window` so that it stands centred on `over` (on the
// display when `over` is null or hidden), inside the work area of the
// display it lands on.
void CentreOver(wxWindow* window, wxWindow* over);

// An input event the toolkit delivered, kept to be answered later: a click
// that another process decides on before anything shows. Empty when taken
// outside the toolkit's handling of an event.
class HeldInput {
 public:
  HeldInput() = default;
  // UI thread: the event the toolkit is handling now.
  static HeldInput Current();
  HeldInput(HeldInput&& other) noexcept : m_event(std::exchange(other.m_event, nullptr)) {}
  HeldInput& operator=(HeldInput&& other) noexcept;
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
  ~HeldInput();
  const void* Event() const { return m_event; }

 private:
  void* m_event = nullptr;
};

// UI thread: pops `menu` up at the pointer as the answer to `click` and
// returns once it is closed; `chosen` gets the id of the item chosen in it.
// Popped up with no click, later than the click's own handling, a menu would
// take that click's button release, read once it showed, for a click outside
// it and close at once.
void PopupMenuFor(wxMenu& menu, const HeldInput& click, const std::function<void(int id)>& chosen);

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
