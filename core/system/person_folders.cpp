/*
 * Adapts drive or host paths to the userfolders and asuser calls, which take absolute host paths.
 * Each entry point converts its path through hostForm. When no such path exists, it answers with
 * the callee's missing result (false for the bool forms) without calling further.
 * PersonFolderThere and MakeFolderAsPerson reduce the richer results to a bool.
 */
#include "core/system/person_folders.h"

#include <string>

#include "core/system/volume_services.h"
#include "platform/text/utf16.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::core {
namespace {

// Only absolute host paths pass; an empty path, one with no host form, or a relative one gives
// false.
bool hostForm(std::u16string_view path, std::u16string* host) {
  std::string text;
  if (path.empty() || !ToHostPath(path, &text) || text.empty() || text.front() != '/') return false;
  *host = lockvane::text::Utf8ToUtf16(text);
  return true;
}

}  // namespace

asuser::Account PersonAccount() { return userfolders::PersonAccount(); }

asuser::Result LookAsPerson(std::u16string_view path, asuser::Entry* entry) {
  std::u16string host;
  return hostForm(path, &host) ? userfolders::LookAsPerson(host, entry) : asuser::Result::kMissing;
}

// True only for a look that succeeded and found a folder; a link or a file there gives false.
bool PersonFolderThere(std::u16string_view path) {
  asuser::Entry entry;
  return LookAsPerson(path, &entry) == asuser::Result::kOk && entry.kind == asuser::Entry::Kind::kFolder;
}

userfolders::FolderMade MakeOwnFolderAsPerson(std::u16string_view folder, std::u16string_view name) {
  std::u16string host;
  return hostForm(folder, &host) ? userfolders::MakeOwnFolderAsPerson(host, name) : userfolders::FolderMade::kMissing;
}

bool MakeFolderAsPerson(std::u16string_view folder, std::u16string_view name) {
  return MakeOwnFolderAsPerson(folder, name) == userfolders::FolderMade::kMade;
}

bool RemoveFolderTreeAsPerson(std::u16string_view folder, std::u16string_view name) {
  std::u16string host;
  return hostForm(folder, &host) && userfolders::RemoveFolderTreeAsItsOwner(host, name);
}

}  // namespace lockvane::core
