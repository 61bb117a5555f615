#pragma once
// The registrar: a server's registry entries written as a script (a tree of
// keys with their string values) that registration applies and
// unregistration takes back. Texts may hold replacements ("%MODULE%"), and
// "%%" stands for a percent sign.
//
// A key marked kNoRemove is created when missing and never removed; one
// marked kForceRemove is deleted whole before it is written again. On
// removal a plain key goes once none of its subkeys is left; when something
// not in the script still lives below it, only the values the script wrote
// go, so nothing the server did not write is ever removed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace lockvane::com {

enum class KeyRule { kNormal, kNoRemove, kForceRemove };

struct RegistrarValue {
  std::u16string name;
  std::u16string text;  // REG_SZ
};

struct RegistrarKey {
  std::u16string name;  // one level, no backslash
  KeyRule rule = KeyRule::kNormal;
  std::optional<std::u16string> defaultText;
  std::vector<RegistrarValue> values;
  std::vector<RegistrarKey> subkeys;
};

struct RegistrarRoot {
  HKEY root;
  std::vector<RegistrarKey> keys;
};

using RegistrarScript = std::vector<RegistrarRoot>;
using Replacements = std::vector<std::pair<std::u16string, std::u16string>>;

// S_OK, or the first failure: HRESULT_FROM_WIN32 of a registry result, or
// E_INVALIDARG for a replacement the list does not hold.
[[nodiscard]] HRESULT RegisterScript(const RegistrarScript& script, const Replacements& replacements);
[[nodiscard]] HRESULT UnregisterScript(const RegistrarScript& script, const Replacements& replacements);

// "%NAME%" replaced from the list, "%%" made "%"; false on an unknown name
// or a lone "%".
bool ExpandReplacements(std::u16string_view text, const Replacements& replacements, std::u16string* out);

}  // namespace lockvane::com
