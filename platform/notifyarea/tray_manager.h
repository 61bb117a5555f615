#pragma once
// A bare notification area for tests on a virtual X server: it owns the
// screen's tray selection and announces itself the way a desktop's panel
// does when it starts. Icons that ask to dock are not shown. It talks to the
// X server over a connection of its own, so it works from any thread.
#include <string>

namespace lockvane::notifyarea {

class TrayManager {
 public:
  // Connects to $DISPLAY; Start claims the selection and announces it.
  TrayManager();
  ~TrayManager();
  TrayManager(const TrayManager&) = delete;
  TrayManager& operator=(const TrayManager&) = delete;

  bool Start();
  // Gives the selection up (the panel ended).
  void Stop();
  bool Running() const { return m_window != 0; }

 private:
  void* m_display = nullptr;  // Display*
  unsigned long m_window = 0;
};

}  // namespace lockvane::notifyarea
