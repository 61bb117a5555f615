#pragma once
// Controls of the registry stand-in for tests and for the stand-ins of user
// sessions. None of this exists on the original platform.
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace lockvane::registry {

// Keeps the registry in process memory instead of the machine folder's
// registry.db, starting empty; false switches back to the file. Handles
// opened before the switch stop working.
void UseMemoryStore(bool inMemory);

// Makes the key at `path` below `root` (and every key below it) answer
// ERROR_ACCESS_DENIED to open, create, query, set, enumerate and delete, in
// this process. ClearDeniedKeys lifts every such mark.
void DenyKey(HKEY root, std::u16string_view path);
void ClearDeniedKeys();

// The user whose hive RegOpenCurrentUser opens on the calling thread (the
// impersonated user); empty = the process's user.
void SetThreadUser(std::string_view userName);
std::string ThreadUserName();

// The process's user name, whose hive HKEY_CURRENT_USER is.
std::string ProcessUserName();

// The key at `path` below `root` and everything below it as text, in the
// shape of a registry export: "[name\path]" per key (subkeys in enumeration
// order), then one line per value, `@="text"` for the default value,
// `"name"="text"` for strings, `"name"=dword:0000002a`, else
// `"name"=hex(type):01,02`. `name` is how the listing spells `root`. An
// absent key gives an empty text.
std::string ExportTree(HKEY root, std::u16string_view path, std::string_view name);

}  // namespace lockvane::registry
