/*
 * Checks service display names by language code. 0 and unknown codes give the English names, and 1
 * and 2 give the two Chinese spellings where a service has them; 1 is returned on success. Ids
 * with no name, CLOUD_SERVICE_CUSTOM among them, return 0 and leave the buffer as it was.
 */
#include "core/cloud/cloud_service_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/state/cloud_box_table.h"

TEST(CloudServiceName, NamesByLanguage) {
  struct Case {
    DWORD language;
    int id;
    std::u16string name;
  } cases[] = {
      {0, CLOUD_SERVICE_DROPBOX, u"Dropbox"},
      {2, CLOUD_SERVICE_DROPBOX, u"Dropbox"},
      {1, CLOUD_SERVICE_KUAIPAN, u"金山快盤"},
      {2, CLOUD_SERVICE_KUAIPAN, u"金山快盘"},
      {0, CLOUD_SERVICE_KANBOX, u"Kanbox"},
      {1, CLOUD_SERVICE_KANBOX, u"酷盤"},
      {2, CLOUD_SERVICE_360, u"360云盘"},
      {1, CLOUD_SERVICE_360, u"360雲盤"},
      {0, CLOUD_SERVICE_360, u"360"},
      {7, CLOUD_SERVICE_ASUS_WEBSTORAGE, u"ASUS WebStorage"},  // unknown language: English
      {0, CLOUD_SERVICE_BAIDU, u"Baidu"},
      {2, CLOUD_SERVICE_BAIDU, u"百度"},
  };
  for (const auto& c : cases) {
    WCHAR name[32] = {};
    EXPECT_EQ(GetCloudServiceName(c.language, name, c.id), 1);
    EXPECT_EQ(std::u16string(name), c.name) << c.id << " in " << c.language;
  }
}

TEST(CloudServiceName, NoNameLeavesOutputAlone) {
  for (int id : {9, 100, 253, CLOUD_SERVICE_CUSTOM, -1}) {
    // Prefilled so that any write by a failing call would show.
    WCHAR name[32] = u"kept";
    EXPECT_EQ(GetCloudServiceName(0, name, id), 0);
    EXPECT_EQ(std::u16string(name), u"kept");
  }
}
