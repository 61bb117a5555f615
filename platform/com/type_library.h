#pragma once
// RegisterTypeLib and UnRegisterTypeLib for a type library described in code
// (no type-library compiler here). Registration writes, under
// HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>: the library's name as
// the default value, "0\win64" = the module's path, FLAGS = "0" and HELPDIR =
// the module's folder. Removal takes that version key back, and the LIBID key
// once no other version is left.
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace lockvane::com {

struct TypeLibraryInfo {
  GUID libid;
  WORD major;
  WORD minor;
  std::u16string name;
};

[[nodiscard]] HRESULT RegisterTypeLibrary(const TypeLibraryInfo& library, std::u16string_view modulePath);
[[nodiscard]] HRESULT UnregisterTypeLibrary(const TypeLibraryInfo& library);

}  // namespace lockvane::com
