/*
 * Decodes one message by its leading channel byte and hands the reader, now past the header, to
 * the matching call table or callback. ReadDesktopMessage is root's side: events go to
 * DesktopEvents, and a password text goes to the SecretSink with its session and control numbers.
 * ApplyRootMessage is the desktop's side and routes root's calls to the target in DesktopWindows
 * that the channel names. Both refuse an unknown channel, a short header or a target that is
 * absent.
 */
#include "mainapp/desktop/desktop_messages.h"

namespace lockvane::mainapp {

bool ReadDesktopMessage(const std::vector<std::uint8_t>& message, DesktopEvents& events, const SecretSink& secret) {
  desktop::Reader r(message);
  std::uint8_t channel = 0;
  if (!r.u8(channel)) return false;
  switch (static_cast<Channel>(channel)) {
    case Channel::Event:
      return EventCalls::Dispatch(events, r);
    case Channel::Secret: {
      std::uint32_t session = 0;
      std::int32_t id = 0;
      // With no sink to take it, a secret refuses the whole message instead of being skipped.
      if (!r.u32(session) || !r.i32(id) || !secret) return false;
      return secret(session, id, r);
    }
    default:
      return false;
  }
}

bool ApplyRootMessage(const std::vector<std::uint8_t>& message, DesktopWindows& windows) {
  desktop::Reader r(message);
  std::uint8_t channel = 0;
  if (!r.u8(channel)) return false;
  switch (static_cast<Channel>(channel)) {
    case Channel::Request:
      return windows.requests != nullptr && RequestCalls::Dispatch(*windows.requests, r);
    case Channel::DialogCall: {
      std::uint32_t session = 0;
      if (!r.u32(session) || !windows.dialog) return false;
      // A window that could not be made drops its calls; the desktop
      // goes on serving root.
      DialogControls* controls = windows.dialog(session);
      return controls == nullptr || DialogCalls::Dispatch(*controls, r);
    }
    case Channel::WindowCall: {
      std::uint32_t session = 0;
      if (!r.u32(session) || !windows.window) return false;
      DesktopWindow* window = windows.window(session);
      return window == nullptr || WindowCalls::Dispatch(*window, r);
    }
    case Channel::MainCall:
      return windows.main != nullptr && MainCalls::Dispatch(*windows.main, r);
    case Channel::TrayCall:
      return windows.tray != nullptr && TrayCalls::Dispatch(*windows.tray, r);
    default:
      return false;
  }
}

}  // namespace lockvane::mainapp
