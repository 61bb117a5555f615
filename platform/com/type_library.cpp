/*
 * Builds a registrar script and a replacement list for a type library and hands them to
 * RegisterScript or UnregisterScript. Both calls build the same tree from the library alone, so
 * removal walks the keys that registration wrote.
 */
#include "platform/com/type_library.h"

#include "platform/com/registrar.h"

namespace lockvane::com {
namespace {

// Decimal digits are ASCII, so widening each char gives the same text, e.g. 1 gives u"1".
std::u16string number(unsigned value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

RegistrarScript script(const TypeLibraryInfo& library) {
  // For example, major 1 and minor 0 give the key "1.0".
  RegistrarKey version{number(library.major) + u"." + number(library.minor), KeyRule::kNormal, u"%NAME%", {}, {}};
  version.subkeys = {
      {u"0", KeyRule::kNormal, std::nullopt, {}, {{u"win64", KeyRule::kNormal, u"%PATH%", {}, {}}}},
      {u"FLAGS", KeyRule::kNormal, u"0", {}, {}},
      {u"HELPDIR", KeyRule::kNormal, u"%HELPDIR%", {}, {}},
  };
  RegistrarKey libid{GuidText(library.libid), KeyRule::kNormal, std::nullopt, {}, {version}};
  return {{HKEY_CLASSES_ROOT, {{u"TypeLib", KeyRule::kNoRemove, std::nullopt, {}, {libid}}}}};
}

// Texts from outside go in as replacement values, so a "%" in a path is
// never read as the start of a replacement.
Replacements replacements(const TypeLibraryInfo& library, std::u16string_view modulePath) {
  // The folder is everything before the last slash or backslash: "/opt/lv/libtest.so" gives
  // "/opt/lv". A path with neither gives an empty folder.
  const std::size_t slash = modulePath.find_last_of(u"/\\");
  const std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view() : modulePath.substr(0, slash);
  return {{u"NAME", library.name}, {u"PATH", std::u16string(modulePath)}, {u"HELPDIR", std::u16string(folder)}};
}

}  // namespace

HRESULT RegisterTypeLibrary(const TypeLibraryInfo& library, std::u16string_view modulePath) {
  return RegisterScript(script(library), replacements(library, modulePath));
}

HRESULT UnregisterTypeLibrary(const TypeLibraryInfo& library) {
  // Every name the script uses must still be listed, since an unknown one fails with E_INVALIDARG.
  // The empty path gives empty PATH and HELPDIR.
  return UnregisterScript(script(library), replacements(library, u""));
}

}  // namespace lockvane::com
