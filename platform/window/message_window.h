#pragma once
// Stand-in for the one window the system's threads report to (g_mainHwnd):
// SendMessage and PostMessage with WM_USER-style numbers.
//
// The window belongs to the thread that created it (the main thread). A send
// from that thread calls the handler at once; a send from any other thread
// waits until the owner has handled it. The owner delivers every sent message
// before the next posted one, and can wait for something while still
// delivering sent messages. Closing the window releases every waiting sender
// with 0 and drops what was posted.
#include <cstdint>
#include <functional>

#include "platform/win32/types.h"

struct HWND__;
using HWND = HWND__*;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;

// Waits for the owner to handle the message; 0 when the window is gone or is
// closed while the sender waits.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message; FALSE when the window is gone.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace lockvane::window {

using Handler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Creates a window owned by the calling thread. `wake`, when given, is called
// (from any thread) whenever a message arrives, so an outer event loop knows
// to call PumpMessages.
HWND CreateMessageWindow(Handler handler, std::function<void()> wake = {});

// Owner thread only. Delivers what is waiting (sent messages first, then the
// posted ones that were waiting when it started); returns FALSE once the
// window is closed.
BOOL PumpMessages(HWND window);

// Owner thread only. Delivers messages until the window is closed.
void RunMessageLoop(HWND window);

// Owner thread only. Waits until `ready` is true or the time is up, delivering
// sent messages (posted ones wait). `ready` is checked after every delivery
// and at least every few milliseconds. WAIT_OBJECT_0 or WAIT_TIMEOUT; a closed
// window ends the wait with WAIT_TIMEOUT unless `ready` is true.
DWORD WaitDeliveringSent(HWND window, const std::function<bool()>& ready, DWORD timeoutMs);

// Any thread. Releases waiting senders with 0, drops posted messages, ends
// the owner's loop; the handle stays invalid afterwards.
void CloseMessageWindow(HWND window);

// TRUE while the window exists and is not closed.
BOOL IsMessageWindow(HWND window);

}  // namespace lockvane::window
