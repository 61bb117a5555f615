#pragma once
// The advanced tool as root runs it: its pages' logic here, every window
// (pages, message boxes, file pickers, the decryption progress, the reboot
// prompt) drawn by the tool's own desktop process in the console user's
// account, so no toolkit code runs as root. LVAdvancedTool makes one and
// runs it on the root UI loop; the split display test drives one in-process
// with the desktop's side beside it.
#include <memory>

#include "advtool/logic/tool_startup.h"
#include "mainapp/desktop/remote_desktop.h"
#include "platform/desktop/root_loop.h"

namespace lockvane::mainapp {
class DialogLogic;
}

namespace lockvane::advtool {

class CLVAdvancedToolDlg;

class ToolProgram {
 public:
  // The settings' socket is the tool's (desktop::ToolDesktopSocketPath in
  // the tool); the tool has no console window of its own.
  ToolProgram(desktop::RootUiLoop& loop, mainapp::RemoteDesktop::Settings settings);
  ~ToolProgram();
  ToolProgram(const ToolProgram&) = delete;
  ToolProgram& operator=(const ToolProgram&) = delete;

  // UI thread: the tool's texts, templates and pictures in its language,
  // its message boxes sent to the desktop; listens for the desktop and
  // starts it. False when it cannot listen. The tool's workers post to
  // mfc::GetUiLoop(): the program sets it to `loop`.
  bool Start();
  // UI thread: the tool's windows for `mode` until the user closes the
  // main one (a nested run of the loop). In the normal modes the tool's
  // door for other processes (ToolWindowPath) is open meanwhile.
  void Run(ToolMode mode);
  // Any thread: ends every window with IDCANCEL (the tool ends).
  void EndAll();
  // UI thread, on SIGTERM or SIGINT: the tool ends as its Exit ends it,
  // without asking anyone: every window ends, the boxes its rescue page
  // opened are locked and what this run installed is removed.
  void Stop();
  // UI thread: the tool's open windows come above others, the main one
  // first (a second start).
  void BringToFront();
  // UI thread: asks, over the main window, whether to restart now.
  void RebootPrompt();
  // UI thread: the windows go and the desktop is let go.
  void Shutdown();

  mainapp::RemoteDesktop& desktop() { return m_desktop; }

 private:
  desktop::RootUiLoop& m_loop;
  mainapp::RemoteDesktop m_desktop;
  // UI thread: runs `logic`'s window over the open ones, which take no
  // clicks until it ends.
  int runOver(mainapp::DialogLogic& logic);

  // The main window's logic while it is up.
  CLVAdvancedToolDlg* m_main = nullptr;
  bool m_started = false;
  bool m_stopping = false;
};

}  // namespace lockvane::advtool
