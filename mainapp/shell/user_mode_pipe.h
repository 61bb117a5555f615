#pragma once
// Client of the user-mode pipe "Lockvane4UserModePipe": asks the agent in
// the console user's session to open a page or folder (14) or to prepare a
// cloud box folder (15). One message, no answer.
#include <cstdint>
#include <string>

#include "platform/win32/types.h"

namespace lockvane::shell {

constexpr std::uint32_t USERPIPE_OPEN_URL = 14;
constexpr std::uint32_t USERPIPE_PREPARE_CLOUD_FOLDER = 15;

// Non-zero when the whole message was written; 0 when the agent is not
// there or the write failed (traced).
BOOL SendUserModePipeMessage(std::uint32_t code, std::uint32_t value, const std::u16string* text);

// Opens a folder or file in the console user's session: a drive path
// ("E:\\", "M:\\Dropbox") is turned into the host path the agent takes.
// 0 when the path is on no known drive or the agent is not reached.
BOOL OpenInUserSession(const std::u16string& path);

}  // namespace lockvane::shell
