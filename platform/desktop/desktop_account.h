#pragma once
// Who the desktop process is and how it starts. It runs in the console
// user's account, with that user's display; on a machine whose only user is
// root it runs in an account of its own (kDesktopAccount), never as root.
// The service manager stand-in starts it as the service kDesktopService, and
// the account that service is registered with is the one root accepts.
#include <sys/types.h>

namespace lockvane::desktop {

constexpr const char* kDesktopAccount = "lvdesktop";
constexpr const char16_t* kDesktopService = u"LVDesktop";
// The same program drawing the advanced tool's windows ("--program=advtool").
constexpr const char16_t* kToolDesktopService = u"LVAdvancedToolDesktop";
// And the tool's emergency unlock's ("--program=advtool-unlock").
constexpr const char16_t* kToolUnlockDesktopService = u"LVAdvancedToolUnlockDesktop";

// The uid the desktop must run in: the account its service `service` is
// registered with, whoever is logged on; (uid_t)-1 when the service or the
// account is missing, or the account is root's.
uid_t DesktopUid(const char16_t* service = kDesktopService);

// Starts the desktop's service when it is registered and not running.
void StartDesktopService(const char16_t* service = kDesktopService);

}  // namespace lockvane::desktop
