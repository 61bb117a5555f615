/*
 * Maps a cloud service id to its display name through kNames. The first row with that id is
 * chosen, its column picked by language, and the text copied into a 32-unit field.
 */
#include "core/cloud/cloud_service_names.h"

#include "core/state/cloud_box_table.h"
#include "platform/text/utf16.h"

namespace {

struct ServiceName {
  int id;
  const char16_t* english;
  const char16_t* traditional;
  const char16_t* simplified;
};

// Rows are found by their CLOUD_SERVICE_ id, not by position; an id missing here makes
// GetCloudServiceName return 0.
constexpr ServiceName kNames[] = {
    {CLOUD_SERVICE_DROPBOX, u"Dropbox", u"Dropbox", u"Dropbox"},
    {CLOUD_SERVICE_GOOGLE_DRIVE, u"Google Drive", u"Google Drive", u"Google Drive"},
    {CLOUD_SERVICE_ONEDRIVE, u"OneDrive", u"OneDrive", u"OneDrive"},
    {CLOUD_SERVICE_SUGARSYNC, u"SugarSync", u"SugarSync", u"SugarSync"},
    {CLOUD_SERVICE_BOX, u"Box", u"Box", u"Box"},
    {CLOUD_SERVICE_KUAIPAN, u"KuaiPan", u"金山快盤", u"金山快盘"},
    {CLOUD_SERVICE_KANBOX, u"Kanbox", u"酷盤", u"酷盘"},
    {CLOUD_SERVICE_360, u"360", u"360雲盤", u"360云盘"},
    {CLOUD_SERVICE_ASUS_WEBSTORAGE, u"ASUS WebStorage", u"ASUS WebStorage", u"ASUS WebStorage"},
    {CLOUD_SERVICE_BAIDU, u"Baidu", u"百度", u"百度"},
};

}  // namespace

int GetCloudServiceName(DWORD language, WCHAR name[32], int id) {
  if (name == nullptr) return 0;
  for (const auto& entry : kNames) {
    if (entry.id != id) continue;
    const char16_t* text = language == 1 ? entry.traditional : language == 2 ? entry.simplified : entry.english;
    lockvane::text::U16CopyToField(name, 32, text);
    return 1;
  }
  return 0;
}
