#pragma once
// The person's folders (a cloud client's sync folder, their profile), given
// as drive paths or host paths. The program looks at them, makes and removes
// in them only with the person's rights, following no link, in bounded time.
#include <cstdint>
#include <string_view>

#include "platform/asuser/as_user.h"
#include "platform/userfolders/user_folders.h"

namespace lockvane::core {

// The account of the person at the console (the program's own when nobody is).
asuser::Account PersonAccount();

// What is at `path` as the person sees it; kMissing for a path with no host
// path.
asuser::Result LookAsPerson(std::u16string_view path, asuser::Entry* entry);

// True when `path` is a real folder the person may look at.
bool PersonFolderThere(std::u16string_view path);

// Makes the sub-folder `name` of the person's own folder `folder`, theirs
// alone; what it came to (kNotOwner: `folder`, or the folder of that name in
// it, is not the person's).
userfolders::FolderMade MakeOwnFolderAsPerson(std::u16string_view folder, std::u16string_view name);
// The same; true when it gave kMade.
bool MakeFolderAsPerson(std::u16string_view folder, std::u16string_view name);

// Removes the sub-folder `name` of `folder` with all it holds, as the person.
bool RemoveFolderTreeAsPerson(std::u16string_view folder, std::u16string_view name);

}  // namespace lockvane::core
