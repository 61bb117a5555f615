/*
 * Applies and undoes a tree of registry keys described by a RegistrarScript, expanding %name%
 * placeholders from the Replacements in key names, value names and texts. RegisterScript walks
 * each root's keys through Runner::add, which creates a key, writes its values and then descends
 * into its subkeys; UnregisterScript runs Runner::remove, which clears subkeys before deciding
 * about their parent. Both stop at the first failure and return its HRESULT, leaving the changes
 * already made in place.
 */
#include "platform/com/registrar.h"

#include "platform/win32/errors.h"

namespace lockvane::com {
namespace {

// A positive registry status e becomes 0x8007xxxx with e in the low 16 bits.
HRESULT fromRegistry(LSTATUS status) { return HRESULT_FROM_WIN32(static_cast<DWORD>(status)); }

LSTATUS setText(HKEY key, const char16_t* name, const std::u16string& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  // The byte count includes the terminating NUL: u"abc" is written as 8 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, bytes, static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

class Runner {
 public:
  explicit Runner(const Replacements& replacements) : m_replacements(replacements) {}

  HRESULT add(HKEY parent, const RegistrarKey& key) {
    std::u16string name;
    if (!ExpandReplacements(key.name, m_replacements, &name)) return E_INVALIDARG;
    // Deletes the whole existing subtree first, so no stale values or subkeys survive; a key that
    // is not there yet is not an error.
    if (key.rule == KeyRule::kForceRemove) {
      const LSTATUS status = RegDeleteTreeW(parent, name.c_str());
      if (status != ERROR_SUCCESS && status != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return fromRegistry(status);
    }
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                     nullptr, &handle, nullptr);
    if (status != ERROR_SUCCESS) return fromRegistry(status);
    HRESULT hr = writeValues(handle, key);
    // Values are written before subkeys, and hr is checked before each one, so a failure skips the
    // rest while the handle is still closed.
    for (const auto& sub : key.subkeys) {
      if (FAILED(hr)) break;
      hr = add(handle, sub);
    }
    RegCloseKey(handle);
    return hr;
  }

  HRESULT remove(HKEY parent, const RegistrarKey& key) {
    std::u16string name;
    if (!ExpandReplacements(key.name, m_replacements, &name)) return E_INVALIDARG;
    HKEY handle = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &handle);
    // A key that is already gone counts as removed.
    if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return S_OK;
    if (status != ERROR_SUCCESS) return fromRegistry(status);
    HRESULT hr = S_OK;
    // Children go first, so a key described by the script is often empty by the time its own turn
    // comes.
    for (const auto& sub : key.subkeys) {
      hr = remove(handle, sub);
      if (FAILED(hr)) break;
    }
    DWORD subkeysLeft = 0;
    // A kNoRemove key keeps its values as well as itself; otherwise the subkeys still present are
    // counted.
    if (SUCCEEDED(hr) && key.rule != KeyRule::kNoRemove) {
      status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeysLeft, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
      if (status != ERROR_SUCCESS) hr = fromRegistry(status);
      // Subkeys the script does not describe keep the key alive, so only the values the script
      // wrote are dropped.
      if (SUCCEEDED(hr) && subkeysLeft != 0) hr = removeValues(handle, key);
    }
    RegCloseKey(handle);
    if (FAILED(hr) || key.rule == KeyRule::kNoRemove || subkeysLeft != 0) return hr;
    // Runs after the handle is closed, on a key with no subkeys left.
    status = RegDeleteKeyW(parent, name.c_str());
    return status == ERROR_SUCCESS ? S_OK : fromRegistry(status);
  }

 private:
  HRESULT writeValues(HKEY handle, const RegistrarKey& key) {
    std::u16string text;
    if (key.defaultText) {
      if (!ExpandReplacements(*key.defaultText, m_replacements, &text)) return E_INVALIDARG;
      const LSTATUS status = setText(handle, nullptr, text);
      if (status != ERROR_SUCCESS) return fromRegistry(status);
    }
    for (const auto& value : key.values) {
      std::u16string name;
      if (!ExpandReplacements(value.name, m_replacements, &name) ||
          !ExpandReplacements(value.text, m_replacements, &text)) {
        return E_INVALIDARG;
      }
      const LSTATUS status = setText(handle, name.c_str(), text);
      if (status != ERROR_SUCCESS) return fromRegistry(status);
    }
    return S_OK;
  }

  HRESULT removeValues(HKEY handle, const RegistrarKey& key) {
    // A value that is already missing counts as removed; the default value is dropped through a
    // null name only when the script sets defaultText.
    auto drop = [&](const char16_t* name) {
      const LSTATUS status = RegDeleteValueW(handle, name);
      return status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ? S_OK
                                                                                             : fromRegistry(status);
    };
    HRESULT hr = key.defaultText ? drop(nullptr) : S_OK;
    for (const auto& value : key.values) {
      if (FAILED(hr)) break;
      std::u16string name;
      // Only the name is expanded here: a value's text does not affect its removal.
      if (!ExpandReplacements(value.name, m_replacements, &name)) return E_INVALIDARG;
      hr = drop(name.c_str());
    }
    return hr;
  }

  const Replacements& m_replacements;
};

}  // namespace

// "%%" gives a single %; an unclosed % or an unknown name fails and leaves out unwritten. With
// APPID mapped to "42", "id=%APPID%%%" gives "id=42%". Names are looked up in order, so with
// duplicates the first match wins.
bool ExpandReplacements(std::u16string_view text, const Replacements& replacements, std::u16string* out) {
  std::u16string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      result.push_back(text[i]);
      continue;
    }
    const std::size_t end = text.find(u'%', i + 1);
    if (end == std::u16string_view::npos) return false;
    const std::u16string_view name = text.substr(i + 1, end - i - 1);
    if (name.empty()) {
      result.push_back(u'%');
    } else {
      const auto* found = [&]() -> const std::u16string* {
        for (const auto& [key, value] : replacements)
          if (key == name) return &value;
        return nullptr;
      }();
      if (found == nullptr) return false;
      result += *found;
    }
    // Jumps to the closing %; the loop's ++i then moves past it.
    i = end;
  }
  *out = std::move(result);
  return true;
}

HRESULT RegisterScript(const RegistrarScript& script, const Replacements& replacements) {
  Runner runner(replacements);
  for (const auto& root : script)
    for (const auto& key : root.keys) {
      // Root entries and their keys are applied in script order; the first failure returns at
      // once.
      const HRESULT hr = runner.add(root.root, key);
      if (FAILED(hr)) return hr;
    }
  return S_OK;
}

HRESULT UnregisterScript(const RegistrarScript& script, const Replacements& replacements) {
  Runner runner(replacements);
  for (const auto& root : script)
    for (const auto& key : root.keys) {
      // Stops at the first failure, so later keys in the script are left in the registry.
      const HRESULT hr = runner.remove(root.root, key);
      if (FAILED(hr)) return hr;
    }
  return S_OK;
}

}  // namespace lockvane::com
