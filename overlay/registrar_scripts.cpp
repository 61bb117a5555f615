// The server's registry entries. HKEY_CLASSES_ROOT keys the system shares
// (AppID, CLSID) and every level above the overlay key are never removed.
#include "overlay/overlay_module.h"

namespace lockvane::overlay {
namespace {

using com::KeyRule;
using com::RegistrarKey;

// These are the same GUIDs as CLSID_LVShellIcon and LIBID_LVOverlayIconLib, written as registry
// text; the two forms must stay equal.
constexpr const char16_t* kClsid = u"{88778E82-296B-4c3f-87EF-99A0D1D77F41}";
constexpr const char16_t* kClassName = u"LVShellIcon Class";
constexpr const char16_t* kProgId = u"LVOverlayIcon.LVShellIcon.1";
constexpr const char16_t* kVersionIndependentProgId = u"LVOverlayIcon.LVShellIcon";
constexpr const char16_t* kLibid = u"{C798ECD2-99E1-45FA-A98D-18666BDB26CF}";

// Field order follows the aggregates below: name, rule, optional default value, named values,
// subkeys. This makes a key with no default and no named values.
RegistrarKey key(const char16_t* name, KeyRule rule, std::vector<RegistrarKey> subkeys) {
  return {name, rule, std::nullopt, {}, std::move(subkeys)};
}

// A leaf key whose default value is value, with no named values or subkeys.
RegistrarKey text(const char16_t* name, const char16_t* value, KeyRule rule = KeyRule::kNormal) {
  return {name, rule, value, {}, {}};
}

}  // namespace

const com::RegistrarScript& AppIdScript() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const com::RegistrarScript script = {
      {HKEY_CLASSES_ROOT,
       {key(u"AppID", KeyRule::kNoRemove,
            {text(u"%APPID%", u"LVOverlayIcon"),
             {u"LVOverlayIcon.DLL", KeyRule::kNormal, std::nullopt, {{u"AppID", u"%APPID%"}}, {}}})}},
  };
  return script;
}

const com::RegistrarScript& OverlayClassScript() {
  // Each ProgID key points to the class, and CurVer links the version-independent one to the
  // versioned one. The class key is kForceRemove, so registering again drops old content such as a
  // stale subkey, as the host test checks. InprocServer32 carries %MODULE% and the apartment
  // threading model. Under HKLM only the 0LVShellIcon leaf is force-removed; every level above it
  // survives unregistration.
  static const com::RegistrarScript script = {
      {HKEY_CLASSES_ROOT,
       {
           {kProgId, KeyRule::kNormal, kClassName, {}, {text(u"CLSID", kClsid)}},
           {kVersionIndependentProgId,
            KeyRule::kNormal,
            kClassName,
            {},
            {text(u"CLSID", kClsid), text(u"CurVer", kProgId)}},
           key(u"CLSID", KeyRule::kNoRemove,
               {{kClsid,
                 KeyRule::kForceRemove,
                 kClassName,
                 {{u"AppID", u"%APPID%"}},
                 {
                     text(u"ProgID", kProgId),
                     text(u"VersionIndependentProgID", kVersionIndependentProgId),
                     {u"InprocServer32", KeyRule::kNormal, u"%MODULE%", {{u"ThreadingModel", u"Apartment"}}, {}},
                     text(u"TypeLib", kLibid),
                 }}}),
       }},
      {HKEY_LOCAL_MACHINE,
       {key(u"SOFTWARE", KeyRule::kNoRemove,
            {key(u"Microsoft", KeyRule::kNoRemove,
                 {key(u"Windows", KeyRule::kNoRemove,
                      {key(u"CurrentVersion", KeyRule::kNoRemove,
                           {key(u"Explorer", KeyRule::kNoRemove,
                                {key(u"ShellIconOverlayIdentifiers", KeyRule::kNoRemove,
                                     {text(u"0LVShellIcon", kClsid, KeyRule::kForceRemove)})})})})})})}},
  };
  return script;
}

}  // namespace lockvane::overlay
