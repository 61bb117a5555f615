#pragma once
// LV4AdvService: mounts a safety-box container for the advanced tool when
// the tool asks over the request socket. It never unmounts; the tool does.
#include "core/advrequest/advanced_request.h"

namespace lockvane::advservice {

constexpr const char16_t* ADV_SERVICE_NAME = u"LV4AdvService";

// The host letter of "X:\$QMLV\<40 hex digits>.vd" (upper-cased), 0 for any
// other path.
char BoxContainerHost(const char16_t* path);

// Mounts what the request names, after checking it: a box container on a
// local or removable drive whose trailer holds the SHA-1 of the request's
// key, on a free letter C to Z. The device number comes from the path's
// drive, never from the request. true once mounted and registered with the
// file filter.
bool MountRequested(const advrequest::AdvancedRequest& request);

// The worker: serves one request after another until `stop` says so, with
// a second's pause after each. false when the socket could not be made.
bool RunService(bool (*stop)());

}  // namespace lockvane::advservice
